/*
 * Copies ReadUrl's parts into a TURI and turns its Error into an exception.
 */
#include "http/uri.h"

#include "http/url.h"

namespace halvorn {

TURI ParseURI(std::string_view text) {
  const TUrl url = ReadUrl(text);
  if (!url.Error.empty()) throw EConvertError(url.Error);
  TURI uri;
  uri.Protocol = url.Scheme;
  uri.Host = url.Host;
  uri.Port = url.PortNumber;
  if (url.HasAuthority) {
    uri.Rest = url.Target == "*" ? "/*" : url.Target;
  } else {
    // No authority: everything after the scheme's ":" is the rest.
    const std::string_view after = url.Scheme.empty() ? text : text.substr(url.Scheme.size() + 1);
    // "mailto:a@b" leaves "a@b".
    uri.Rest = std::string(after);
  }
  return uri;
}

}  // namespace halvorn
