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

}  // namespace

std::string WriteRefusal(std::string_view scratch, std::string_view target, const TLineList& lines) {
  if (std::string refusal = OutsideScratch(scratch, target, "the target"); !refusal.empty()) return refusal;
  for (const std::string& line : lines) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || LowerCase(line.substr(0, colon)) != "destination") continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (std::string refusal = OutsideScratch(scratch, value, "the Destination"); !refusal.empty()) return refusal;
  }
  return {};
}

}  // namespace halvorn
