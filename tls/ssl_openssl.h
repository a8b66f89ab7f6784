#pragma once
// TSSLOpenSSL: the TLS client plug-in over OpenSSL 3.
#include <cstddef>
#include <string>

#include "net/blocksocket.h"
#include "net/custom_ssl.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;

namespace halvorn {

class TSSLOpenSSL : public TCustomSSL {
 public:
  explicit TSSLOpenSSL(TTCPBlockSocket& socket);  // sock.SetSSL(std::make_unique<TSSLOpenSSL>(sock))
  ~TSSLOpenSSL() override;

  // Name the peer's certificate must be issued to, checked by OpenSSL during
  // the handshake: a host name, or an IPv4/IPv6 address literal (without
  // brackets). A mismatch shows only in VerifyResultCode unless VerifyCert is
  // set. Empty: no name check.
  std::string VerifyHost;

  std::string LibVersion() override;
  std::string LibName() override;
  bool Connect() override;
  bool Shutdown() override;
  int SendBuffer(const char* data, int length) override;
  int RecvBuffer(char* data, int length) override;
  int WaitingData() override;

  std::string ProtocolVersion() override;
  std::string PeerSubjectLine() override;
  std::string PeerIssuerLine() override;
  std::string PeerCommonName() override;
  std::string PeerFingerprintMD5() override;
  std::string PeerCertificateText() override;
  std::string CipherSuiteName() override;
  int CipherSecretBits() override;
  int CipherAlgorithmBits() override;
  int VerifyResultCode() override;
  std::string PeerFingerprintByDigest(const std::string& name) override;
  TLineList PeerSubjectEntries() override;
  TLineList PeerIssuerEntries() override;
  TLineList PeerChainDer() override;

 private:
  bool SetUpContext();
  void CaptureError();
  bool SetVerifyHost();
  void FreeHandles();
  // SSL_read/SSL_write with the retry rule; read tells which one.
  int Transfer(char* data, int length, bool read);

  // Follows the TLS record framing of every byte received, so that an end
  // of stream can be told apart: between records or inside one.
  struct RecordFraming {
    unsigned char header[5] = {};
    std::size_t header_got = 0;
    unsigned char first[5] = {};  // the first bytes the peer ever sent
    std::size_t first_got = 0;
    std::size_t body_left = 0;
    void Feed(const unsigned char* data, std::size_t size);
    bool Between() const { return header_got == 0 && body_left == 0; }
  };
  static long ObserveRead(BIO* bio, int oper, const char* data, std::size_t len, int argi, long argl, int ret,
                          std::size_t* processed);

  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  RecordFraming received_;
  bool fatal_ = false;  // OpenSSL forbids SSL_shutdown after a fatal error
};

}  // namespace halvorn
