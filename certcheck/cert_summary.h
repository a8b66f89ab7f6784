#pragma once
// What administrators look at first in a certificate: who it is for, when it
// is valid (and how long it has left, in words), the names it covers, its
// key and its signature, read from the certificate's DER with OpenSSL.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "base/text.h"

namespace halvorn {

struct TCertSummary {
  bool Valid = false;   // the DER could be read
  std::string Subject;  // one line, "CN = example.org, O = ..."
  std::string Issuer;
  std::string CommonName;  // the subject's first CN; empty when it has none
  std::string NotBefore;   // "2026-12-16 14:00:00 UTC"
  std::string NotAfter;
  std::int64_t DaysLeft = 0;       // whole days until NotAfter; negative once expired
  std::string ValidityWords;       // "29 days left", "Expired 3 days ago", "Not yet valid: starts in 2 days"
  TLineList AltNames;              // "DNS:example.org", "IP:127.0.0.1", ...; bytes past ASCII as \XX
  std::string PublicKey;           // "EC P-256, 256 bits", "RSA, 2048 bits"
  std::string SignatureAlgorithm;  // "ecdsa-with-SHA256"
  std::string Text;                // the whole certificate, as OpenSSL prints it (names escaped)

  // "Issued To": the common name, else the first DNS name.
  std::string IssuedTo() const;
  // The summary as "Label: value" lines for the viewer and the command line.
  TLineList Lines() const;
};

// Reads one certificate in DER; now is the time the validity is measured at.
TCertSummary SummarizeCertificate(std::string_view der, std::time_t now);

// The certificates, each in DER, as one PEM text in their order ("-----BEGIN
// CERTIFICATE-----" blocks); a DER that cannot be read is left out.
std::string CertificatesPem(const TLineList& chainDer);

}  // namespace halvorn
