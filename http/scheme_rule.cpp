/*
 * Upper-cases the scheme, so "https" passes like "HTTPS", and answers with an empty text or a
 * fixed refusal sentence, which the second function sets behind the general message.
 */
#include "http/scheme_rule.h"

#include "base/text.h"

namespace halvorn {

std::string SchemeRefusal(std::string_view scheme, TSchemeUse use) {
  const std::string upper = UpperCase(scheme);
  if (use == TSchemeUse::CertCheck)
    return upper == "HTTPS" ? std::string() : "SSL certificate checking can only be done on HTTPS connections.";
  return upper == "HTTP" || upper == "HTTPS" ? std::string() : "Only HTTP and HTTPS connections are supported.";
}

std::string InvalidUrlMessage(std::string_view refusal, std::string_view separator) {
  return "Invalid URL specified." + std::string(separator) + std::string(refusal);
}

}  // namespace halvorn
