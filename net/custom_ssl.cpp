/*
 * Supplies a default for each virtual call of the plug-in interface, so a socket can hold a plain
 * TCustomSSL and call it as it would a derived plug-in. Apart from Shutdown, the defaults change
 * no state.
 */
#include "net/custom_ssl.h"

namespace halvorn {

// Keeps only a reference, so the socket must outlive this object.
TCustomSSL::TCustomSSL(TTCPBlockSocket& socket) : socket_(socket) {}
TCustomSSL::~TCustomSSL() = default;

std::string TCustomSSL::LibVersion() { return {}; }
std::string TCustomSSL::LibName() { return "ssl_none"; }
// Sets neither last_error_ nor its text, so the false result is the only sign of failure.
bool TCustomSSL::Connect() { return false; }
bool TCustomSSL::Shutdown() {
  ssl_enabled_ = false;
  return true;
}
// Negative, because 0 would read as the peer having closed the session.
int TCustomSSL::SendBuffer(const char*, int) { return -1; }
int TCustomSSL::RecvBuffer(char*, int) { return -1; }
int TCustomSSL::WaitingData() { return 0; }

std::string TCustomSSL::ProtocolVersion() { return {}; }
std::string TCustomSSL::PeerSubjectLine() { return {}; }
int TCustomSSL::PeerSerialNo() { return -1; }
std::string TCustomSSL::PeerIssuerLine() { return {}; }
std::string TCustomSSL::PeerCommonName() { return {}; }
int TCustomSSL::PeerNameHash() { return 0; }
std::string TCustomSSL::PeerFingerprintMD5() { return {}; }
std::string TCustomSSL::PeerCertificateText() { return {}; }
std::string TCustomSSL::CipherSuiteName() { return {}; }
int TCustomSSL::CipherSecretBits() { return 0; }
int TCustomSSL::CipherAlgorithmBits() { return 0; }
int TCustomSSL::VerifyResultCode() { return 1; }
std::string TCustomSSL::PeerFingerprintByDigest(const std::string&) { return {}; }
TLineList TCustomSSL::PeerSubjectEntries() { return {}; }
TLineList TCustomSSL::PeerIssuerEntries() { return {}; }
TLineList TCustomSSL::PeerChainDer() { return {}; }

}  // namespace halvorn
