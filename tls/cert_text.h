#pragma once
// Certificate text as OpenSSL prints it, made safe to show: the values a
// certificate carries as IA5 strings (alternative names) may hold any byte,
// and printed raw a CR LF would start a forged line and an ESC drive the
// terminal.
#include <openssl/types.h>

#include <string>

namespace halvorn {

// An IA5 string's bytes, every one outside printable ASCII written \XX and a
// backslash \\, as the names of a certificate are written.
std::string EscapedIa5Text(const ASN1_STRING* value);

// X509_print's text of the certificate, its DNS, email and URI alternative
// names (and the issuer's) escaped as EscapedIa5Text does; LF line ends.
std::string CertificatePrintout(const X509* cert);

}  // namespace halvorn
