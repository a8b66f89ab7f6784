#pragma once
// Reading an answer's head as the runner hands it over: the lines of every
// answer of an exchange (interim ones and a challenge before the retry),
// each begun by its status line.
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"

namespace halvorn {

// The head of the answer that counts: the lines after the last status line.
TLineList FinalHead(const TLineList& headerLines);
// The value of the first line named name in a head, trimmed; none when the
// head has no such line.
std::optional<std::string> HeadValue(const TLineList& head, std::string_view name);
// The value after a head line's first colon, trimmed; empty without one.
std::string LineValue(std::string_view line);

}  // namespace halvorn
