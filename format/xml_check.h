#pragma once
// Whether a body is well-formed XML, with namespaces, by one streaming pass
// of expat: the parser keeps the open elements' names and nothing else, so
// the check costs a small multiple of the nesting, never of the body.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "format/format_control.h"

namespace halvorn {

struct TXmlFault {
  std::size_t Line = 0;    // from 1
  std::size_t Column = 0;  // from 0
  std::string Message;     // the parser's words: "mismatched tag", ...
  // Declared in an encoding the parser does not read, or does not match.
  bool UnknownEncoding = false;
};

// Empty when well-formed, and when cancelled (then `cancelled` is set).
// Progress goes to `control` as the stretch [from, to] of its scale.
std::optional<TXmlFault> CheckXml(std::string_view xml, TFormatControl* control, int from, int to, bool& cancelled);

}  // namespace halvorn
