#pragma once
// The TLS plug-in base. It does no cryptography: a socket carrying only this
// base cannot complete a handshake, and every query answers its empty value.
#include <cstdint>
#include <string>

#include "base/text.h"

namespace halvorn {

class TTCPBlockSocket;

enum TSSLType { LT_all, LT_SSLv2, LT_SSLv3, LT_TLSv1, LT_TLSv1_1, LT_SSHv2 };

class TCustomSSL {
 public:
  explicit TCustomSSL(TTCPBlockSocket& socket);
  virtual ~TCustomSSL();
  TCustomSSL(const TCustomSSL&) = delete;
  TCustomSSL& operator=(const TCustomSSL&) = delete;

  // Settings.
  TSSLType SSLType = LT_all;
  std::string Ciphers;
  bool VerifyCert = false;
  std::string CertCAFile;
  std::string SNIHost;
  // Extra acceptance test, consulted only when VerifyCert is true.
  bool (*OnVerifyCert)(TCustomSSL& plugin) = nullptr;

  virtual std::string LibVersion();
  virtual std::string LibName();
  // Client handshake on the socket's connected descriptor; true on success.
  virtual bool Connect();
  // One-way shutdown; drops the connection and context handles.
  virtual bool Shutdown();
  // Application data. Results as for send/recv: bytes moved, 0 when the peer
  // closed the session, negative on error.
  virtual int SendBuffer(const char* data, int length);
  virtual int RecvBuffer(char* data, int length);
  // Decrypted bytes already waiting inside the plug-in.
  virtual int WaitingData();

  virtual std::string ProtocolVersion();
  virtual std::string PeerSubjectLine();
  virtual int PeerSerialNo();
  virtual std::string PeerIssuerLine();
  virtual std::string PeerCommonName();
  virtual int PeerNameHash();
  virtual std::string PeerFingerprintMD5();
  virtual std::string PeerCertificateText();
  virtual std::string CipherSuiteName();
  virtual int CipherSecretBits();
  virtual int CipherAlgorithmBits();
  virtual int VerifyResultCode();
  virtual std::string PeerFingerprintByDigest(const std::string& name);
  // The entries of the peer certificate's subject and issuer names, in the
  // certificate's order, one "KEY=value" line each; values as UTF-8 text.
  virtual TLineList PeerSubjectEntries();
  virtual TLineList PeerIssuerEntries();
  // The certificates the peer sent, in the order it sent them (its own
  // first), each in DER.
  virtual TLineList PeerChainDer();

  // Longest wait, in milliseconds, for the rest of a TLS record that has
  // begun to arrive. The socket sets it to its own time-out before each read.
  int ReadTimeout = 90000;
  // What the last failed read or write means for the connection, in the
  // socket's error codes: kErrTimedOut for a wait that ran out inside a
  // record, kErrConnReset for a connection the peer broke, another system
  // error number otherwise.
  int SocketError() const { return socket_error_; }

  bool SSLEnabled() const { return ssl_enabled_; }
  std::int32_t LastError() const { return last_error_; }
  const std::string& LastErrorDesc() const { return last_error_desc_; }

 protected:
  TTCPBlockSocket& socket_;
  bool ssl_enabled_ = false;
  std::int32_t last_error_ = 0;
  std::string last_error_desc_;
  int socket_error_ = 0;
};

}  // namespace halvorn
