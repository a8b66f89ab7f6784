#pragma once
// The certificate check without its window: where a URL sends the check, and
// what the viewer shows of a finished handshake.
#include <string>
#include <string_view>

#include <vector>

#include "base/text.h"
#include "certcheck/cert_summary.h"
#include "http/url.h"  // IsAddressLiteral

namespace halvorn {

class TCustomSSL;

// Where the check connects.
struct TCertCheckTarget {
  std::string Scheme;  // as written; empty when the URL has none
  std::string Host;    // user information dropped, IPv6 brackets removed
  std::string Port;    // decimal; "443" when the URL gives none or 0
};

// Scheme, host and port of a URL as read (kCertificateUrl where the user
// typed it). A URL the reader refused (its Error set) must not come here.
TCertCheckTarget CertCheckTarget(const TUrl& url);

// Shown for a name that holds no component at all.
inline constexpr char kEmptyNameLine[] = "(empty)";

// What the viewer shows, read from the plug-in of a finished handshake.
struct TCertViewerContent {
  std::string PeerName;    // "Issued To:"
  TLineList SubjectLines;  // the name's entries as KEY=value, last entry first, empty lines kept
  TLineList IssuerLines;   // the same, empty lines skipped
  TLineList CipherLines;   // cipher, fingerprints and verification result
  std::string CertificateText;
  // Every certificate the server sent, its own first.
  std::vector<TCertSummary> Chain;
  TLineList ChainDer;  // the same certificates in DER, for saving them
};

TCertViewerContent ReadCertViewerContent(TCustomSSL& ssl);

}  // namespace halvorn
