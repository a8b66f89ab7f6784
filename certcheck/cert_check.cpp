/*
 * Works out which host and port a URL's check connects to, and gathers the texts the viewer shows
 * from the TLS plug-in. The plug-in must have finished its handshake first: names, cipher,
 * fingerprints and DER chain are read from it, and each chain entry is then summarised separately.
 */
#include "certcheck/cert_check.h"

#include <algorithm>
#include <cstdint>

#include "base/hex.h"
#include "net/custom_ssl.h"
#include "tls/verify_text.h"

namespace halvorn {
namespace {

constexpr char kDefaultPort[] = "443";

// The fallback line is added after the erase, so a name made only of empty entries shows it when
// keepEmpty is false; when true, the blank lines stay instead.
TLineList Reversed(TLineList lines, bool keepEmpty) {
  if (!keepEmpty) std::erase(lines, std::string());
  std::reverse(lines.begin(), lines.end());
  if (lines.empty()) lines.emplace_back(kEmptyNameLine);
  return lines;
}

std::string Fingerprint(TCustomSSL& ssl, const char* digest) {
  return BytesToHex(ssl.PeerFingerprintByDigest(digest), true);
}

}  // namespace

// Without a port the check goes to 443 whatever the scheme, so a plain http URL is checked there
// too.
TCertCheckTarget CertCheckTarget(const TUrl& url) {
  return {url.Scheme, url.Host, url.PortGiven && url.PortNumber != 0 ? url.Port : kDefaultPort};
}

TCertViewerContent ReadCertViewerContent(TCustomSSL& ssl) {
  TCertViewerContent content;
  content.PeerName = ssl.PeerCommonName();
  content.SubjectLines = Reversed(ssl.PeerSubjectEntries(), true);
  content.IssuerLines = Reversed(ssl.PeerIssuerEntries(), false);
  content.CipherLines = {
      "Cipher: " + ssl.CipherSuiteName(),
      "Cipher Strength: " + std::to_string(ssl.CipherAlgorithmBits()) + "bits (Using " +
          std::to_string(ssl.CipherSecretBits()) + " bits)",
      "Connection Type: " + ssl.ProtocolVersion(),
      "",
      "MD5 Fingerprint: " + BytesToHex(ssl.PeerFingerprintMD5(), true),
      "SHA1 Fingerprint: " + Fingerprint(ssl, "SHA1"),
      "SHA256 Fingerprint: " + Fingerprint(ssl, "SHA256"),
      "",
      "Connection Result: " + VerifyResultText(ssl.VerifyResultCode()),
  };
  content.CertificateText = ssl.PeerCertificateText();
  const std::time_t now = std::time(nullptr);
  content.ChainDer = ssl.PeerChainDer();
  // Each entry adds a summary, even DER that does not parse, so Chain and ChainDer keep matching
  // indexes.
  for (const std::string& der : content.ChainDer) content.Chain.push_back(SummarizeCertificate(der, now));
  // A certificate without a CN is issued to the names it lists.
  if (content.PeerName.empty() && !content.Chain.empty()) content.PeerName = content.Chain.front().IssuedTo();
  return content;
}

}  // namespace halvorn
