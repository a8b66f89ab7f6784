#include "certcheck/cert_check.h"

#include <algorithm>
#include <cstdint>

#include "http/uri.h"
#include "http/url.h"
#include "net/custom_ssl.h"
#include "base/hex.h"
#include "tls/verify_text.h"

namespace halvorn {
namespace {

constexpr char kDefaultPort[] = "443";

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

TCertCheckTarget CertCheckTarget(std::string_view url) {
  const TUrl read = ReadUrl(url);
  if (!read.Error.empty()) throw EConvertError(read.Error);
  TCertCheckTarget target;
  target.Scheme = read.Scheme;
  target.Host = read.Host;
  target.Port = read.PortGiven && read.PortNumber != 0 ? read.Port : kDefaultPort;
  return target;
}

TLineList NameLines(std::string_view oneLine) {
  if (oneLine.starts_with('/')) oneLine.remove_prefix(1);
  std::string text;
  text.reserve(oneLine.size() + 16);
  for (std::size_t i = 0; i < oneLine.size(); ++i) {
    if (oneLine[i] != '/') {
      text += oneLine[i];
      continue;
    }
    if (!text.empty() && text.back() == '\\') text.pop_back();
    text += "\r\n";
  }
  return TextToLines(text);
}

TCertViewerContent ReadCertViewerContent(TCustomSSL& ssl) {
  TCertViewerContent content;
  content.PeerName = ssl.PeerCommonName();
  content.SubjectLines = Reversed(NameLines(ssl.PeerSubjectLine()), true);
  content.IssuerLines = Reversed(NameLines(ssl.PeerIssuerLine()), false);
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
  return content;
}

}  // namespace halvorn
