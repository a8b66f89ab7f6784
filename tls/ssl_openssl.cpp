#include "tls/ssl_openssl.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/text.h"
#include "net/error_text.h"
#include "tls/cert_text.h"
#include "tls/trust_store.h"

namespace halvorn {

namespace {

constexpr int kNameBufferSize = 4096;
constexpr int kErrorTextSize = 256;
constexpr int kDigestBufferSize = 36;  // room for the largest digest accepted by name

// OpenSSL writes to the descriptor with write(), so a peer that has gone
// away raises SIGPIPE, which would end the program. The signal is held back
// for this thread while OpenSSL runs, and one raised meanwhile is dropped.
class SigPipeGuard {
 public:
  SigPipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigPipeGuard() {
    if (!was_pending_) {
      sigset_t pending;
      sigemptyset(&pending);
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        const timespec zero{0, 0};
        sigtimedwait(&pipe_, nullptr, &zero);
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigPipeGuard(const SigPipeGuard&) = delete;
  SigPipeGuard& operator=(const SigPipeGuard&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t old_{};
  bool was_pending_ = false;
};

void SetBlocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return;
  ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

// Waits for the descriptor to become ready; timeout_ms < 0 waits without
// limit. A raised cancel signal ends the wait as a failure.
bool WaitReady(int fd, short events, int timeout_ms, const TCancelSignal* cancel) {
  return PollCancellable(fd, events, timeout_ms, cancel) > 0;
}

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr PeerCertificate(SSL* ssl) { return X509Ptr(ssl ? SSL_get1_peer_certificate(ssl) : nullptr); }

std::string NameLine(const X509_NAME* name) {
  char buffer[kNameBufferSize];
  if (!name || !X509_NAME_oneline(name, buffer, sizeof buffer)) return {};
  return buffer;
}

// The text of one name entry's value as UTF-8, whatever string type holds
// it. Control characters and backslashes are written as escapes, so that a
// value always stays on one line and reads unambiguously.
std::string EntryValue(const ASN1_STRING* value) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return {};
  ASN1_STRING_print_ex(bio, value, ASN1_STRFLGS_UTF8_CONVERT | ASN1_STRFLGS_ESC_CTRL);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string text(data, size > 0 ? static_cast<std::size_t>(size) : 0);
  BIO_free(bio);
  return text;
}

// An entry's key by its short name ("CN", "O", "emailAddress"), or its
// dotted number when OpenSSL has no name for it.
std::string EntryKey(const ASN1_OBJECT* object) {
  const int nid = OBJ_obj2nid(object);
  if (const char* name = nid != NID_undef ? OBJ_nid2sn(nid) : nullptr) return name;
  char dotted[kNameBufferSize];
  return OBJ_obj2txt(dotted, sizeof dotted, object, 1) > 0 ? dotted : "";
}

TLineList NameEntries(const X509_NAME* name) {
  TLineList entries;
  const int count = name ? X509_NAME_entry_count(name) : 0;
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    entries.push_back(EntryKey(X509_NAME_ENTRY_get_object(entry)) + "=" + EntryValue(X509_NAME_ENTRY_get_data(entry)));
  }
  return entries;
}

}  // namespace

TSSLOpenSSL::TSSLOpenSSL(TTCPBlockSocket& socket) : TCustomSSL(socket) { Ciphers = "DEFAULT"; }

TSSLOpenSSL::~TSSLOpenSSL() { FreeHandles(); }

std::string TSSLOpenSSL::LibVersion() { return OpenSSL_version(OPENSSL_VERSION); }

std::string TSSLOpenSSL::LibName() { return "ssl_openssl"; }

void TSSLOpenSSL::CaptureError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  last_error_ = static_cast<std::int32_t>(code);
  last_error_desc_.clear();
  if (code != 0) {
    char text[kErrorTextSize];
    ERR_error_string_n(code, text, sizeof text);
    last_error_desc_ = text;
  }
}

void TSSLOpenSSL::FreeHandles() {
  SSL_free(ssl_);
  SSL_CTX_free(ctx_);
  ssl_ = nullptr;
  ctx_ = nullptr;
  fatal_ = false;
}

bool TSSLOpenSSL::SetUpContext() {
  last_error_ = 0;
  last_error_desc_.clear();
  ERR_clear_error();  // an old entry would be taken for this set-up's error
  int pinned = 0;
  switch (SSLType) {
    case LT_all:
      break;
    case LT_TLSv1:
      pinned = TLS1_VERSION;  // the default security level refuses it at the handshake
      break;
    case LT_SSLv2:
    case LT_SSLv3:
      // OpenSSL 3 offers neither: no context, with OpenSSL's own reason.
      ERR_raise(ERR_LIB_SSL, SSL_R_UNSUPPORTED_PROTOCOL);
      CaptureError();
      return false;
    default:
      return false;  // not a TLS protocol: no context and no TLS error
  }
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) {
    CaptureError();
    return false;
  }
  bool ok = pinned == 0 ||
            (SSL_CTX_set_min_proto_version(ctx_, pinned) == 1 && SSL_CTX_set_max_proto_version(ctx_, pinned) == 1);
  SSL_CTX_set_cipher_list(ctx_, Ciphers.c_str());
  // Without VerifyCert OpenSSL still checks the chain and records the outcome.
  SSL_CTX_set_verify(ctx_, VerifyCert ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
  // Only the given file is trusted; the system's locations are never loaded.
  // Its certificates are read once per process and shared.
  if (ok && !CertCAFile.empty()) {
    X509_STORE* store = SharedTrustStore(CertCAFile);
    if (store) SSL_CTX_set_cert_store(ctx_, store);  // the context takes the reference
    ok = store != nullptr;
  }
  CaptureError();
  if (ok) {
    ssl_ = SSL_new(ctx_);
    if (!ssl_) {
      CaptureError();
      ok = false;
    }
  }
  if (!ok) FreeHandles();
  return ok;
}

bool TSSLOpenSSL::SetVerifyHost() {
  // An address literal is compared with the certificate's IP entries, anything
  // else with its DNS names (and the CN when it has none).
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
  if (X509_VERIFY_PARAM_set1_ip_asc(param, VerifyHost.c_str()) == 1) return true;
  ERR_clear_error();
  return SSL_set1_host(ssl_, VerifyHost.c_str()) == 1;
}

bool TSSLOpenSSL::Connect() {
  const int fd = socket_.Socket();
  if (fd < 0) return false;
  FreeHandles();
  ssl_enabled_ = false;
  if (!SetUpContext()) return false;
  SigPipeGuard guard;
  // Non-blocking from the start: every wait for the peer, in the handshake
  // as after it, is a poll bounded by ReadTimeout, so a server that accepts
  // and then says nothing cannot hold the caller for ever.
  SetBlocking(fd, false);
  if (SSL_set_fd(ssl_, fd) < 1) {
    CaptureError();
    return false;
  }
  received_ = {};
  BIO* rbio = SSL_get_rbio(ssl_);
  BIO_set_callback_arg(rbio, reinterpret_cast<char*>(&received_));
  BIO_set_callback_ex(rbio, &TSSLOpenSSL::ObserveRead);
  if (!SNIHost.empty()) SSL_set_tlsext_host_name(ssl_, SNIHost.c_str());
  if (!VerifyHost.empty() && !SetVerifyHost()) {
    CaptureError();
    return false;
  }
  for (;;) {
    ERR_clear_error();
    const int rc = SSL_connect(ssl_);
    if (rc == 1) break;
    const int err = SSL_get_error(ssl_, rc);
    if (err == SSL_ERROR_WANT_READ && WaitReady(fd, POLLIN, socket_.WaitLimit(ReadTimeout), socket_.Cancel)) continue;
    if (err == SSL_ERROR_WANT_WRITE && WaitReady(fd, POLLOUT, socket_.WaitLimit(-1), socket_.Cancel)) continue;
    CaptureError();
    if (err == SSL_ERROR_WANT_READ && last_error_desc_.empty()) last_error_desc_ = "timed out during the TLS handshake";
    // An HTTP status line where the server's hello should be.
    if (received_.first_got == sizeof received_.first && std::memcmp(received_.first, "HTTP/", 5) == 0)
      last_error_desc_ = kPlainHttpAnswer;
    fatal_ = true;
    SetBlocking(fd, true);
    return false;
  }
  if (VerifyCert && (VerifyResultCode() != X509_V_OK || (OnVerifyCert && !OnVerifyCert(*this)))) return false;
  ssl_enabled_ = true;
  return true;
}

void TSSLOpenSSL::RecordFraming::Feed(const unsigned char* data, std::size_t size) {
  for (std::size_t i = 0; i < size && first_got < sizeof first; ++i) first[first_got++] = data[i];
  while (size > 0) {
    if (body_left > 0) {
      const std::size_t step = std::min(size, body_left);
      body_left -= step;
      data += step;
      size -= step;
      continue;
    }
    header[header_got++] = *data++;
    --size;
    if (header_got == sizeof header) {  // type, version, then the length of the body
      body_left = static_cast<std::size_t>(header[3]) << 8 | header[4];
      header_got = 0;
    }
  }
}

long TSSLOpenSSL::ObserveRead(BIO* bio, int oper, const char* data, std::size_t, int, long, int ret,
                              std::size_t* processed) {
  if (oper == (BIO_CB_READ | BIO_CB_RETURN) && ret > 0 && processed) {
    auto* framing = reinterpret_cast<RecordFraming*>(BIO_get_callback_arg(bio));
    framing->Feed(reinterpret_cast<const unsigned char*>(data), *processed);
  }
  return ret;
}

bool TSSLOpenSSL::Shutdown() {
  if (ssl_) {
    SigPipeGuard guard;
    if (!fatal_) SSL_shutdown(ssl_);  // once; the peer's answer is not awaited
    ERR_clear_error();
  }
  FreeHandles();
  if (ssl_enabled_ && socket_.Socket() >= 0) SetBlocking(socket_.Socket(), true);
  ssl_enabled_ = false;
  return true;
}

int TSSLOpenSSL::Transfer(char* data, int length, bool read) {
  last_error_ = 0;
  last_error_desc_.clear();
  socket_error_ = 0;
  if (!ssl_) return -1;
  SigPipeGuard guard;
  const int fd = socket_.Socket();
  for (;;) {  // every round moves data, fails, or waits; waits for the peer's data are bounded
    ERR_clear_error();
    const int rc = read ? SSL_read(ssl_, data, length) : SSL_write(ssl_, data, length);
    if (rc > 0) return rc;
    const int err = SSL_get_error(ssl_, rc);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      // Sending waits for the kernel up to the socket's deadline, if any.
      if (err == SSL_ERROR_WANT_WRITE ? WaitReady(fd, POLLOUT, socket_.WaitLimit(-1), socket_.Cancel)
                                      : WaitReady(fd, POLLIN, socket_.WaitLimit(ReadTimeout), socket_.Cancel))
        continue;
      last_error_ = err;
      last_error_desc_ = "timed out inside a TLS record";
      socket_error_ = ETIMEDOUT;
      return -1;
    }
    if (err == SSL_ERROR_ZERO_RETURN) return 0;
    if (err == SSL_ERROR_SSL || err == SSL_ERROR_SYSCALL) fatal_ = true;
    // Many servers end a body by closing TCP without a TLS close. Between
    // records that is the end of the data, as a TCP close is; inside a record
    // it is a cut, and the bytes that came are not the whole answer.
    if (read && err == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING &&
        received_.Between()) {
      ERR_clear_error();
      return 0;
    }
    // A system error is the connection's own; a TLS protocol error is not a close.
    socket_error_ = err == SSL_ERROR_SYSCALL ? (errno != 0 ? errno : ECONNRESET) : EPROTO;
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    last_error_ = err;
    if (code != 0) {
      char text[kErrorTextSize];
      ERR_error_string_n(code, text, sizeof text);
      last_error_desc_ = text;
    }
    return -1;  // OpenSSL may give 0 here, which the socket would take for a close
  }
}

int TSSLOpenSSL::SendBuffer(const char* data, int length) { return Transfer(const_cast<char*>(data), length, false); }

int TSSLOpenSSL::RecvBuffer(char* data, int length) { return Transfer(data, length, true); }

int TSSLOpenSSL::WaitingData() { return ssl_ ? SSL_pending(ssl_) : 0; }

std::string TSSLOpenSSL::ProtocolVersion() { return ssl_ ? SSL_get_version(ssl_) : ""; }

std::string TSSLOpenSSL::PeerSubjectLine() {
  const X509Ptr cert = PeerCertificate(ssl_);
  return cert ? NameLine(X509_get_subject_name(cert.get())) : "";
}

std::string TSSLOpenSSL::PeerIssuerLine() {
  const X509Ptr cert = PeerCertificate(ssl_);
  return cert ? NameLine(X509_get_issuer_name(cert.get())) : "";
}

TLineList TSSLOpenSSL::PeerSubjectEntries() {
  const X509Ptr cert = PeerCertificate(ssl_);
  return cert ? NameEntries(X509_get_subject_name(cert.get())) : TLineList{};
}

TLineList TSSLOpenSSL::PeerIssuerEntries() {
  const X509Ptr cert = PeerCertificate(ssl_);
  return cert ? NameEntries(X509_get_issuer_name(cert.get())) : TLineList{};
}

TLineList TSSLOpenSSL::PeerChainDer() {
  TLineList chain;
  // On the client side the chain as sent holds the server's own certificate.
  STACK_OF(X509)* sent = ssl_ ? SSL_get_peer_cert_chain(ssl_) : nullptr;
  for (int i = 0; sent && i < sk_X509_num(sent); ++i) {
    unsigned char* der = nullptr;
    const int size = i2d_X509(sk_X509_value(sent, i), &der);
    if (size <= 0) continue;
    chain.emplace_back(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
    OPENSSL_free(der);
  }
  return chain;
}

// The first CN entry of the subject, read from the entry itself: a "/CN="
// inside another entry's value is that value's text, never a name.
std::string TSSLOpenSSL::PeerCommonName() {
  const X509Ptr cert = PeerCertificate(ssl_);
  const X509_NAME* subject = cert ? X509_get_subject_name(cert.get()) : nullptr;
  const int at = subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
  if (at < 0) return {};
  return Trim(EntryValue(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at))));
}

std::string TSSLOpenSSL::PeerFingerprintMD5() { return PeerFingerprintByDigest("MD5"); }

std::string TSSLOpenSSL::PeerFingerprintByDigest(const std::string& name) {
  const std::string upper = UpperCase(name);
  if (upper != "MD5" && upper != "SHA1" && upper != "SHA256") return {};
  const X509Ptr cert = PeerCertificate(ssl_);
  if (!cert) return {};
  const EVP_MD* md = EVP_get_digestbyname(upper.c_str());
  unsigned char digest[kDigestBufferSize];
  unsigned int size = 0;
  if (!md || X509_digest(cert.get(), md, digest, &size) != 1) return {};
  return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string TSSLOpenSSL::PeerCertificateText() {
  const X509Ptr cert = PeerCertificate(ssl_);
  if (!cert) return {};
  const std::string raw = CertificatePrintout(cert.get());
  std::string text;
  text.reserve(raw.size() + raw.size() / 32);
  for (const char c : raw) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

std::string TSSLOpenSSL::CipherSuiteName() { return ssl_ ? SSL_CIPHER_get_name(SSL_get_current_cipher(ssl_)) : ""; }

int TSSLOpenSSL::CipherSecretBits() { return ssl_ ? SSL_CIPHER_get_bits(SSL_get_current_cipher(ssl_), nullptr) : 0; }

int TSSLOpenSSL::CipherAlgorithmBits() {
  int bits = 0;
  if (ssl_) SSL_CIPHER_get_bits(SSL_get_current_cipher(ssl_), &bits);
  return bits;
}

int TSSLOpenSSL::VerifyResultCode() { return ssl_ ? static_cast<int>(SSL_get_verify_result(ssl_)) : 1; }

}  // namespace halvorn
