#include "certcheck/cert_session.h"

#include "http/exchange.h"
#include "tls/ssl_openssl.h"

namespace halvorn {

TCertCheckSession::TCertCheckSession() {
  auto plugin = std::make_unique<TSSLOpenSSL>(sock_);
  ssl_ = plugin.get();
  sock_.SetSSL(std::move(plugin));
}

TCertCheckSession::~TCertCheckSession() = default;

TFailure TCertCheckSession::Open(const TCertCheckTarget& target, const std::string& caBundle) {
  // Without the name a server hosting several sites may present another
  // site's certificate; an address literal is never sent as a name.
  if (!IsAddressLiteral(target.Host)) ssl_->SNIHost = target.Host;
  // The check reports a certificate issued to another name; it never stops
  // the handshake.
  ssl_->VerifyHost = target.Host;

  target_ = target;
  hop_ = ChooseProxy(Proxy, "https", target.Host);
  if (!hop_.Error.empty()) return {TFailureKind::ProxyFailed, hop_.Error};
  const bool viaProxy = !hop_.Host.empty();
  sock_.Connect(viaProxy ? hop_.Host : target.Host, viaProxy ? hop_.Port : target.Port);
  if (sock_.LastError() != 0) return SocketFailure();
  if (viaProxy) {
    TTunnelRecord tunnel;
    if (TFailure failure = OpenTunnel(sock_, hop_, target.Host, target.Port, sock_.SSL().ReadTimeout, tunnel);
        failure.Failed()) {
      sock_.CloseSocket();
      return failure;
    }
  }
  ssl_->CertCAFile = caBundle;
  sock_.ClientHandshake();
  if (sock_.LastError() != 0) return SocketFailure();
  // Everything is read before any window exists: it never shows half filled.
  content_ = ReadCertViewerContent(*ssl_);
  return {};
}

TFailure TCertCheckSession::SocketFailure() const {
  TFailure failure = sock_.LastFailure(ssl_->ReadTimeout);
  const bool viaProxy = !hop_.Host.empty();
  const std::string peer = viaProxy ? "the proxy " + hop_.Address() : HostPortText(target_.Host, target_.Port);
  const std::string host = viaProxy ? hop_.Host + " (the proxy from " + hop_.Origin + ")" : target_.Host;
  failure.Text = DescribeFailure(failure.Kind, {}, failure, peer, host);
  return failure;
}

}  // namespace halvorn
