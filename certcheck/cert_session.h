#pragma once
// One certificate check without its window: connect, run the TLS handshake and
// read what the server presented. The connection stays open for as long as the
// session lives, so the viewer shows a live connection.
#include <memory>
#include <string>

#include "certcheck/cert_check.h"
#include "http/proxy.h"
#include "net/blocksocket.h"
#include "net/failure.h"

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
  // query). The failure, when the connection or the handshake fails, by
  // kind (ProxyFailed for the proxy, else the socket's) and in words that
  // name the server or the proxy ("Connection refused by example.org:443").
  TFailure Open(const TCertCheckTarget& target, const std::string& caBundle);
  // Valid after a successful Open.
  const TCertViewerContent& Content() const { return content_; }
  TTCPBlockSocket& Sock() { return sock_; }
  // The proxy the check goes through (a CONNECT tunnel); by default the
  // environment's https_proxy.
  TProxySettings Proxy;

 private:
  TCertCheckTarget target_;
  TProxyHop hop_;
  // The socket's failure in words that name where the connection went.
  TFailure SocketFailure() const;

  TTCPBlockSocket sock_;
  TSSLOpenSSL* ssl_ = nullptr;  // owned by sock_
  TCertViewerContent content_;
};

}  // namespace halvorn
