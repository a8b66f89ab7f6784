#include "tls/ssl_openssl.h"

#include <openssl/ssl.h>

namespace halvorn {

// TEMPORARY skeleton so the transport builds; the TLS work replaces it.
TSSLOpenSSL::TSSLOpenSSL(TTCPBlockSocket& socket) : TCustomSSL(socket) { Ciphers = "DEFAULT"; }
TSSLOpenSSL::~TSSLOpenSSL() = default;
std::string TSSLOpenSSL::LibVersion() { return {}; }
std::string TSSLOpenSSL::LibName() { return "ssl_openssl"; }
bool TSSLOpenSSL::Connect() { return false; }
bool TSSLOpenSSL::Shutdown() { return TCustomSSL::Shutdown(); }
int TSSLOpenSSL::SendBuffer(const char*, int) { return -1; }
int TSSLOpenSSL::RecvBuffer(char*, int) { return -1; }
int TSSLOpenSSL::WaitingData() { return 0; }
std::string TSSLOpenSSL::ProtocolVersion() { return {}; }
std::string TSSLOpenSSL::PeerSubjectLine() { return {}; }
std::string TSSLOpenSSL::PeerIssuerLine() { return {}; }
std::string TSSLOpenSSL::PeerCommonName() { return {}; }
std::string TSSLOpenSSL::PeerFingerprintMD5() { return {}; }
std::string TSSLOpenSSL::PeerCertificateText() { return {}; }
std::string TSSLOpenSSL::CipherSuiteName() { return {}; }
int TSSLOpenSSL::CipherSecretBits() { return 0; }
int TSSLOpenSSL::CipherAlgorithmBits() { return 0; }
int TSSLOpenSSL::VerifyResultCode() { return 1; }
std::string TSSLOpenSSL::PeerFingerprintByDigest(const std::string&) { return {}; }

}  // namespace halvorn
