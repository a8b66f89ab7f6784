// Line numbers count physical lines, as an editor shows them, so that the
// words a user reads point at the line in the server's body; a folded
// property is named by the line it starts on.
#include "davdata/content_lines.h"

#include <cstdio>

#include "base/text.h"

namespace halvorn {

namespace {

// Counted in bytes: a value of 81 bytes is shown as its first 80 and "...".
constexpr std::size_t kShownValue = 80;

// The ranges are compared directly, so the locale has no say and a byte above 0x7F is not a name
// byte.
bool IsNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// A control byte other than tab (RFC 5234 CTL), which no value may hold.
bool IsControl(char c) {
  // Without the cast, a UTF-8 byte would be negative where char is signed and pass for a control.
  const auto b = static_cast<unsigned char>(c);
  return (b < 0x20 && b != '\t') || b == 0x7f;
}

std::string LineWords(std::size_t line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

// A byte in words: itself when visible, its code otherwise.
std::string ByteWords(char c) {
  const auto b = static_cast<unsigned char>(c);
  // The space is left out of the visible bytes, so it reads as "the byte 0x20" instead of a blank
  // between quotes.
  if (b > 0x20 && b < 0x7f) return std::string("'") + c + "'";
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", b);
  return std::string("the byte ") + code;
}

// Reads one unfolded line; the words of what is wrong, empty when it reads.
std::string ReadLogical(std::string_view text, bool groups, TContentLine& out, std::vector<std::string>& warnings) {
  // One cursor moves forward through the line, and each step leaves it on the byte the next one
  // tests. On an error out may be half filled, and warnings already added stay.
  std::size_t i = 0;
  auto token = [&] {
    const std::size_t start = i;
    while (i < text.size() && IsNameByte(text[i])) ++i;
    return std::string(text.substr(start, i - start));
  };
  std::string name = token();
  // "item1.TEL:5" gives the group item1 and the name TEL. With groups off the dot stays unread,
  // and the line is refused further down for a '.' after the name ITEM1.
  if (groups && i < text.size() && text[i] == '.' && !name.empty()) {
    out.Group = name;
    ++i;
    name = token();
  }
  if (name.empty()) {
    if (!out.Group.empty()) return "the group " + out.Group + " has no property name after it";
    return i < text.size() ? "a content line that begins with " + ByteWords(text[i]) + ", not a property name"
                           : "a content line with no property name";
  }
  out.Name = UpperCase(name);
  while (i < text.size() && text[i] == ';') {
    ++i;
    TContentParam param;
    param.Name = UpperCase(token());
    if (param.Name.empty())
      return "an empty parameter name in " + out.Name +
             (i < text.size() ? " (" + ByteWords(text[i]) + " after ';')" : std::string());
    if (i < text.size() && text[i] != '=') {
      if (text[i] != ';' && text[i] != ':')
        return ByteWords(text[i]) + " after the parameter name " + param.Name + " of " + out.Name +
               ", where '=' belongs";
      // vCard 2.1's bare type ("TEL;HOME:"), still written by some 3.0 writers.
      warnings.push_back(LineWords(
          out.Line, "the parameter " + param.Name + " of " + out.Name + " has no '=': read as TYPE=" + param.Name));
      // "TEL;HOME:5" becomes TYPE=HOME. The cursor stays on the ';' or ':', which the outer loop
      // tests next.
      param.Values.push_back(param.Name);
      param.Name = "TYPE";
      out.Params.push_back(std::move(param));
      continue;
    }
    // The text ended after a parameter name; the check after the loop reports the missing ':'.
    if (i == text.size()) break;
    ++i;  // '='
    // One value a turn, going on after a comma: "TYPE=HOME,WORK" gives two values. An empty value
    // is kept, so "TYPE=" before the ':' gives one empty string.
    for (;;) {
      std::string value;
      if (i < text.size() && text[i] == '"') {
        // The next quote closes the value, with no escape for it; commas, semicolons and colons in
        // between are plain text. The quotes themselves are not stored.
        const std::size_t close = text.find('"', i + 1);
        if (close == std::string_view::npos)
          return "the quoted value of the parameter " + param.Name + " of " + out.Name + " is never closed";
        value = text.substr(i + 1, close - i - 1);
        for (char c : value)
          if (IsControl(c)) return ByteWords(c) + " in the parameter " + param.Name + " of " + out.Name;
        i = close + 1;
      } else {
        const std::size_t start = i;
        while (i < text.size() && text[i] != ',' && text[i] != ';' && text[i] != ':') {
          if (text[i] == '"')
            return "a quote inside the unquoted value of the parameter " + param.Name + " of " + out.Name;
          if (IsControl(text[i])) return ByteWords(text[i]) + " in the parameter " + param.Name + " of " + out.Name;
          ++i;
        }
        value = text.substr(start, i - start);
      }
      param.Values.push_back(std::move(value));
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      break;
    }
    // Only a quoted value can get here with another byte next, as in "a"b: an unquoted one runs up
    // to a separator or the end.
    if (i < text.size() && text[i] != ';' && text[i] != ':')
      return ByteWords(text[i]) + " after the value of the parameter " + param.Name + " of " + out.Name;
    out.Params.push_back(std::move(param));
  }
  // Must come before the next test, which reads text[i].
  if (i == text.size()) return "no ':' before the value of " + out.Name;
  if (text[i] != ':') return ByteWords(text[i]) + " after the property name " + out.Name + ", where ';' or ':' belongs";
  // Later colons belong to the value: "X:a:b" gives "a:b". Backslash escapes are left as they
  // stand.
  out.Value = text.substr(i + 1);
  for (char c : out.Value)
    if (IsControl(c)) return ByteWords(c) + " in the value of " + out.Name;
  return {};
}

}  // namespace

// Gathers physical lines into logical ones and parses each when the next one starts or the text
// ends, since only then is it known that no fold follows. The first error stops the reading; lines
// parsed before it stay in the result.
TContentLines ReadContentLines(std::string_view text, bool groups) {
  TContentLines result;
  // Zero means none seen, which works because line numbers start at 1.
  std::size_t firstBareLf = 0;
  std::size_t lineNo = 0;
  std::size_t at = 0;
  // The logical line being gathered: its first line number, its unfolded
  // text, and where its bytes begin and end in the text.
  bool open = false;
  std::size_t startLine = 0;
  std::string logical;
  std::size_t rawBegin = 0;
  std::size_t rawEnd = 0;
  // Parses the gathered line, if there is one, and closes it. False means that Error is set and
  // the caller must return.
  auto finish = [&]() -> bool {
    if (!open) return true;
    open = false;
    TContentLine line;
    line.Line = startLine;
    // Raw spans the original bytes, inner line ends and fold blanks included, but not the final
    // line end.
    line.Raw = text.substr(rawBegin, rawEnd - rawBegin);
    const std::string wrong = ReadLogical(logical, groups, line, result.Warnings);
    if (!wrong.empty()) {
      result.Error = LineWords(startLine, wrong);
      return false;
    }
    result.Lines.push_back(std::move(line));
    return true;
  };
  while (at < text.size()) {
    ++lineNo;
    const std::size_t begin = at;
    const std::size_t lf = text.find('\n', at);
    std::size_t contentEnd = lf == std::string_view::npos ? text.size() : lf;
    if (lf == std::string_view::npos) {
      result.Warnings.push_back(LineWords(lineNo, "the last line has no line end"));
      at = text.size();
    } else {
      // The first test keeps an empty line from looking at the byte before it. Only one CR is
      // taken off; a second would stay in the content and be refused as a control byte.
      if (contentEnd > begin && text[contentEnd - 1] == '\r')
        --contentEnd;
      else if (firstBareLf == 0)
        firstBareLf = lineNo;
      at = lf + 1;
    }
    const std::string_view physical = text.substr(begin, contentEnd - begin);
    if (!physical.empty() && (physical[0] == ' ' || physical[0] == '\t')) {
      if (!open) {
        result.Error = LineWords(lineNo, "a folded continuation with no content line before it");
        return result;
      }
      // Only the one folding blank goes: "NOTE:ab" followed by " cd" gives "NOTE:abcd", and a
      // second blank would be kept as content.
      logical.append(physical.substr(1));
      rawEnd = contentEnd;
      continue;
    }
    // This line is no continuation, so the gathered one is complete. An empty line closes it too,
    // and a fold right after an empty line is therefore an error.
    if (!finish()) return result;
    if (physical.empty()) {
      result.Warnings.push_back(LineWords(lineNo, "an empty line, skipped"));
      continue;
    }
    open = true;
    startLine = lineNo;
    logical.assign(physical);
    rawBegin = begin;
    rawEnd = contentEnd;
  }
  // No further line comes to close the last one, so it is parsed here.
  if (!finish()) return result;
  // Told once for the whole text and put ahead of the other warnings; a reading that ends in an
  // error returns before this.
  if (firstBareLf != 0)
    result.Warnings.insert(result.Warnings.begin(),
                           LineWords(firstBareLf, "lines end in LF alone, not CR LF; read as if they did"));
  return result;
}

// Meant for display: parameter values are written without quotes, so one holding a comma looks
// like two.
std::string DescribeContentLine(const TContentLine& line) {
  std::string out = line.Group.empty() ? line.Name : line.Group + "." + line.Name;
  for (const TContentParam& p : line.Params) {
    out += ";" + p.Name + "=";
    for (std::size_t i = 0; i < p.Values.size(); ++i) out += (i == 0 ? "" : ",") + p.Values[i];
  }
  out += ":";
  out += line.Value.size() > kShownValue ? line.Value.substr(0, kShownValue) + "..." : line.Value;
  return out;
}

std::string EscapeTextValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    // CR and LF are dropped here as well, so the result cannot break out of its content line; a
    // tab stays.
    if (IsControl(c)) continue;
    // "a,b;c" becomes "a\,b\;c", and a backslash is doubled.
    if (c == ',' || c == ';' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace halvorn
