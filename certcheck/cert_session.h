#pragma once
// One certificate check without its window: connect, run the TLS handshake and
// read what the server presented. The connection stays open for as long as the
// session lives, so the viewer shows a live connection.
#include <memory>
#include <string>

#include "certcheck/cert_check.h"
#include "net/blocksocket.h"

namespace halvorn {

class TSSLOpenSSL;

class TCertCheckSession {
 public:
  TCertCheckSession();
  ~TCertCheckSession();
  TCertCheckSession(const TCertCheckSession&) = delete;
  TCertCheckSession& operator=(const TCertCheckSession&) = delete;

  // Connects to the target and runs the handshake, with the CA bundle unless
  // it is empty (one that cannot be loaded fails the handshake, as for a
  // query). False when the connection or the handshake fails;
  // Sock().LastError() then tells which.
  bool Open(const TCertCheckTarget& target, const std::string& caBundle);
  // Valid after a successful Open.
  const TCertViewerContent& Content() const { return content_; }
  TTCPBlockSocket& Sock() { return sock_; }

 private:
  TTCPBlockSocket sock_;
  TSSLOpenSSL* ssl_ = nullptr;  // owned by sock_
  TCertViewerContent content_;
};

}  // namespace halvorn
