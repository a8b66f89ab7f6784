#pragma once
// What the command line prints of a certificate check: every line of the
// viewer's two tabs, or the same as JSON fields.
#include <string>

#include "certcheck/cert_check.h"

namespace halvorn::cli {

// "Issued To:", the subject, issuer and cipher details (indented under their
// headings), an empty line, then the certificate as text.
std::string CertText(const TCertViewerContent& content);

// One JSON document, ending in LF: the viewer's lines as arrays, each
// "Label: value" line of the cipher details also as its own field
// ("Connection Type" becomes "connection_type"), the certificate as text.
std::string CertJson(const std::string& url, const TCertViewerContent& content);

}  // namespace halvorn::cli
