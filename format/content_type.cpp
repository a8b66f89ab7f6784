#include "format/content_type.h"

namespace halvorn {

std::string ContentTypeOf(const TLineList& headerLines) {
  for (auto line = headerLines.rbegin(); line != headerLines.rend(); ++line) {
    if (StartsWithNoCase(*line, "Content-Type:")) return Trim(std::string_view(*line).substr(13));
  }
  return {};
}

}  // namespace halvorn
