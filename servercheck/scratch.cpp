// The one gate every write of the battery passes: nothing is written
// outside the scratch collection the run made.
#include "base/text.h"
#include "http/url.h"
#include "servercheck/server_check.h"

namespace halvorn {

namespace {

// Why the URL lies outside the scratch collection; empty when it is inside.
// The prefix is compared byte for byte, so that no spelling of the origin
// or the path can reach past it.
std::string OutsideScratch(std::string_view scratch, std::string_view url, std::string_view what) {
  const std::string named = std::string(what) + " " + std::string(url);
  if (!scratch.ends_with('/') || scratch.find("://") == std::string_view::npos)
    return named + ": no scratch collection to write in";
  if (!url.starts_with(scratch)) return named + " lies outside the scratch collection " + std::string(scratch);
  for (const char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\' || c == '?' || c == '#')
      return named + " holds a byte the battery never writes to";
  const std::string rest(url.substr(scratch.size()));
  const std::string lower = LowerCase(rest);
  if (lower.find("%2f") != std::string::npos || lower.find("%5c") != std::string::npos)
    return named + " hides a \"/\" in its path";
  for (std::size_t from = 0; from <= rest.size();) {
    std::size_t to = rest.find('/', from);
    if (to == std::string::npos) to = rest.size();
    const std::string segment = PercentDecoded(rest.substr(from, to - from));
    if (segment == "." || segment == "..") return named + " names a \"" + segment + "\" segment";
    from = to + 1;
  }
  return {};
}

// Why the If header's value names a resource outside the scratch
// collection; empty when every resource tag (a URL in angle brackets
// outside the parentheses of a list) lies inside. The state tokens and
// entity tags within the lists name no resource.
std::string IfRefusal(std::string_view scratch, std::string_view value) {
  int depth = 0;
  for (std::size_t at = 0; at < value.size(); ++at) {
    const char c = value[at];
    if (c == '(' || c == ')') {
      depth += c == '(' ? 1 : -1;
      if (depth < 0 || depth > 1) return "the If header " + std::string(value) + " cannot be read";
    } else if (c == '<' || c == '[') {
      const std::size_t end = value.find(c == '<' ? '>' : ']', at);
      if (end == std::string_view::npos) return "the If header " + std::string(value) + " cannot be read";
      if (c == '<' && depth == 0)
        if (std::string refusal =
                OutsideScratch(scratch, value.substr(at + 1, end - at - 1), "the If header's resource");
            !refusal.empty())
          return refusal;
      at = end;
    }
  }
  if (depth != 0) return "the If header " + std::string(value) + " cannot be read";
  return {};
}

}  // namespace

std::string WriteRefusal(std::string_view scratch, std::string_view target, const TLineList& lines) {
  if (std::string refusal = OutsideScratch(scratch, target, "the target"); !refusal.empty()) return refusal;
  for (const std::string& line : lines) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = LowerCase(line.substr(0, colon));
    if (name != "destination" && name != "if") continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (std::string refusal =
            name == "if" ? IfRefusal(scratch, value) : OutsideScratch(scratch, value, "the Destination");
        !refusal.empty())
      return refusal;
  }
  return {};
}

}  // namespace halvorn
