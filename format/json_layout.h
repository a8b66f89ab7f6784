#pragma once
// JSON checked against its grammar (RFC 8259) and laid out in the same pass:
// one member or item per line, a blank after each colon, empty objects and
// arrays kept on one line. Every token keeps its bytes (key order, number
// spellings, escapes); only the whitespace between tokens changes. No tree is
// built and nothing recurses, so any depth is fine.
#include <optional>
#include <string>
#include <string_view>

#include "format/format_control.h"
#include "format/layout_writer.h"

namespace halvorn {

// Empty when cancelled or not valid JSON (reason set, with its byte offset).
std::optional<TLaidOut> LayOutJson(std::string_view json, TFormatControl* control, std::string& reason);

}  // namespace halvorn
