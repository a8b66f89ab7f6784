#include "certcheck/cert_session.h"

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

  sock_.Connect(target.Host, target.Port);
  if (sock_.LastError() != 0) return false;  // LastError() says why
  ssl_->CertCAFile = caBundle;
  sock_.ClientHandshake();
  if (sock_.LastError() != 0) return false;
  // Everything is read before any window exists: it never shows half filled.
  content_ = ReadCertViewerContent(*ssl_);
  return true;
}

}  // namespace halvorn
