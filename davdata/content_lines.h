#pragma once
// vCard (RFC 6350 section 3.3, RFC 2426 section 4) and iCalendar (RFC 5545
// section 3.1) share one content line grammar: read once here, so both
// readers give the same line numbers and the same words for a broken line.
// A server's data is hostile input: nothing here trusts a length or a quote.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace halvorn {

struct TContentParam {
  std::string Name;                 // upper-cased
  std::vector<std::string> Values;  // as written, quotes taken off
  bool operator==(const TContentParam&) const = default;
};

struct TContentLine {
  std::size_t Line = 0;  // the 1-based line its first physical line is on
  std::string Group;     // as written; empty when there is none
  std::string Name;      // upper-cased
  std::vector<TContentParam> Params;
  std::string Value;  // unfolded, otherwise as written
  std::string Raw;    // as written, folds and their line ends kept, no final line end
};

struct TContentLines {
  std::vector<TContentLine> Lines;
  std::string Error;                  // "line 7: ...", empty when every line reads
  std::vector<std::string> Warnings;  // "line 3: ...", what was read leniently
};

// Unfolds (a line end followed by a space or tab continues the line) and
// reads each line as [group "."] name *(";" param) ":" value. Groups only
// where `groups` (vCard; iCalendar has none). Lines that end in LF alone,
// empty lines and a last line without a line end are read, with a warning.
// Stops at the first line that does not read.
TContentLines ReadContentLines(std::string_view text, bool groups);

// "[group.]NAME[;PARAM=v,...]:value" on one line, the value cut after 80
// bytes: a property in words.
std::string DescribeContentLine(const TContentLine& line);

// A TEXT value for a line we write: ",", ";" and "\" escaped, control
// bytes (line ends among them) left out.
std::string EscapeTextValue(std::string_view text);

}  // namespace halvorn
