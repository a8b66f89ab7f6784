/*
 * Picks the last answer's lines out of an exchange's header lines and reads single values from
 * them, ignoring the case of names.
 */
#include "http/answer_head.h"

#include <algorithm>

namespace halvorn {

TLineList FinalHead(const TLineList& headerLines) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < headerLines.size(); ++i)
    if (headerLines[i].starts_with("HTTP/")) from = i;
  return TLineList(headerLines.begin() + static_cast<std::ptrdiff_t>(std::min(from, headerLines.size())),
                   headerLines.end());
}

std::optional<std::string> HeadValue(const TLineList& head, std::string_view name) {
  for (const std::string& line : head) {
    const std::size_t colon = line.find(':');
    // The colon must stand right where the name ends, so a longer header that merely begins with
    // the name is passed over.
    if (colon == std::string::npos || colon != name.size() || !StartsWithNoCase(line, name)) continue;
    return LineValue(line);
  }
  return std::nullopt;
}

std::string LineValue(std::string_view line) {
  const std::size_t colon = line.find(':');
  return colon == std::string_view::npos ? std::string() : Trim(line.substr(colon + 1));
}

}  // namespace halvorn
