#pragma once
// A blocking socket carrying a TSSLOpenSSL, for handshakes against the
// loopback TLS server.
#include <memory>
#include <string>

#include "net/blocksocket.h"
#include "tls/ssl_openssl.h"

namespace halvorn::testing {

struct TlsClient {
  TTCPBlockSocket sock;
  TSSLOpenSSL* ssl;

  TlsClient() {
    auto plugin = std::make_unique<TSSLOpenSSL>(sock);
    ssl = plugin.get();
    sock.SetSSL(std::move(plugin));
  }
  // Connects to 127.0.0.1 and runs the handshake; true when both succeed.
  bool Handshake(const std::string& port) {
    sock.Connect("127.0.0.1", port);
    if (sock.LastError() != 0) return false;
    sock.ClientHandshake();
    return sock.LastError() == 0;
  }
};

}  // namespace halvorn::testing
