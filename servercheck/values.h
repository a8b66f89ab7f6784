#pragma once
// The value syntaxes the checks hold answers to: entity tags, HTTP dates and
// RFC 3339 date-times, and the head lines of an answer.
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "http/answer_head.h"  // FinalHead, HeadValue

namespace halvorn {

// RFC 9110 section 8.8.3: W/"..." or "..." with no DQUOTE, blank or control byte inside.
bool IsEntityTag(std::string_view value);
// RFC 9110 section 5.6.7: the IMF-fixdate a server must send
// ("Sun, 06 Nov 1994 08:49:37 GMT"), as seconds since 1970; none when the
// value is not one (the obsolete forms included) or names no real day.
std::optional<long long> ImfFixdate(std::string_view value);
// RFC 3339 section 5.6 date-time ("1985-04-12T23:20:50.52Z").
bool IsRfc3339DateTime(std::string_view value);

// A comma-separated list's members, trimmed, empty ones left out.
std::vector<std::string> ListMembers(std::string_view list);

}  // namespace halvorn
