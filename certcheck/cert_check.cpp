#include "certcheck/cert_check.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>

#include "http/uri.h"
#include "net/custom_ssl.h"
#include "base/hex.h"
#include "tls/verify_text.h"

namespace halvorn {
namespace {

constexpr std::int32_t kMaxPort = 65535;
constexpr char kDefaultPort[] = "443";

// The URL's scheme by the same rule as the URL check: the parse of the text up
// to its first ':' sees no authority, so it cannot fail.
std::string SchemeOf(std::string_view url) {
  const std::size_t colon = url.find(':');
  return colon == std::string_view::npos ? std::string() : ParseURI(url.substr(0, colon + 1)).Protocol;
}

std::string PortText(std::string_view port) {
  const auto number = ParseInt32(port);
  if (!number) throw EConvertError("\"" + std::string(port) + "\" is an invalid integer");
  if (*number < 0 || *number > kMaxPort) {
    throw EConvertError("Port \"" + std::string(port) + "\" is out of range (0 to 65535)");
  }
  return *number == 0 ? kDefaultPort : std::to_string(*number);
}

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
  TCertCheckTarget target;
  target.Scheme = SchemeOf(url);
  std::string_view rest = url;
  if (!target.Scheme.empty()) rest.remove_prefix(target.Scheme.size() + 1);
  rest = rest.substr(0, rest.rfind('#'));
  rest = rest.substr(0, rest.rfind('?'));
  target.Port = kDefaultPort;
  if (!rest.starts_with("//")) return target;
  rest.remove_prefix(2);
  const std::string_view authority = rest.substr(0, rest.find('/'));

  // The port follows the last ':' that comes after every '@' and after the
  // bracket that closes an IPv6 literal.
  std::string_view host = authority;
  const std::size_t lastAt = authority.rfind('@');
  const std::size_t afterAt = lastAt == std::string_view::npos ? 0 : lastAt + 1;
  const std::size_t colon = authority.rfind(':');
  const std::size_t bracket = authority.find(']', afterAt);
  const bool bracketed = authority.substr(afterAt).starts_with('[') && bracket != std::string_view::npos;
  if (colon != std::string_view::npos && colon >= afterAt && (!bracketed || colon > bracket)) {
    target.Port = PortText(authority.substr(colon + 1));
    host = authority.substr(0, colon);
  }
  if (const std::size_t at = host.find('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  target.Host = std::string(host);
  return target;
}

bool IsAddressLiteral(const std::string& host) {
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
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
  return content;
}

}  // namespace halvorn
