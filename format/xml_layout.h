#pragma once
// XML laid out one element per line, working on the bytes as sent: only the
// whitespace between tags changes. Elements holding text (alone or mixed
// with child elements) keep their content exactly, since blanks there are
// data. The input must be well-formed: the caller checks that first.
#include <optional>
#include <string>
#include <string_view>

#include "format/format_control.h"
#include "format/layout_writer.h"

namespace halvorn {

// Empty when cancelled, or when the markup does not close (reason set).
std::optional<TLaidOut> LayOutXml(std::string_view xml, TFormatControl* control, std::string& reason);

}  // namespace halvorn
