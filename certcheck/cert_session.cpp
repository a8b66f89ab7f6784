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

bool TCertCheckSession::Open(const TCertCheckTarget& target, const std::string& caBundle) {
  // Without the name a server hosting several sites may present another
  // site's certificate; an address literal is never sent as a name.
  if (!IsAddressLiteral(target.Host)) ssl_->SNIHost = target.Host;
  // The check reports a certificate issued to another name; it never stops
  // the handshake.
  ssl_->VerifyHost = target.Host;

  target_ = target;
  proxyFailure_.clear();
  hop_ = ChooseProxy(Proxy, "https", target.Host);
  if (!hop_.Error.empty()) {
    proxyFailure_ = hop_.Error;
    return false;
  }
  const bool viaProxy = !hop_.Host.empty();
  sock_.Connect(viaProxy ? hop_.Host : target.Host, viaProxy ? hop_.Port : target.Port);
  if (sock_.LastError() != 0) return false;  // LastError() says why
  if (viaProxy) {
    TTunnelRecord tunnel;
    if (!OpenTunnel(sock_, hop_, target.Host, target.Port, sock_.SSL().ReadTimeout, tunnel, proxyFailure_)) {
      sock_.CloseSocket();
      return false;
    }
  }
  ssl_->CertCAFile = caBundle;
  sock_.ClientHandshake();
  if (sock_.LastError() != 0) return false;
  // Everything is read before any window exists: it never shows half filled.
  content_ = ReadCertViewerContent(*ssl_);
  return true;
}

std::string TCertCheckSession::FailureText() {
  if (!proxyFailure_.empty()) return proxyFailure_;
  const int error = sock_.LastError();
  const bool viaProxy = !hop_.Host.empty();
  const std::string peer = viaProxy ? "the proxy " + hop_.Address() : HostPortText(target_.Host, target_.Port);
  const std::string host = viaProxy ? hop_.Host + " (the proxy from " + hop_.Origin + ")" : target_.Host;
  return DescribeFailure(ClassifyFailure(error), error, {}, sock_.SSL().LastErrorDesc(), sock_.SSL().ReadTimeout, peer,
                         host);
}

}  // namespace halvorn
