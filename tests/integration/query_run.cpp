/*
 * Turns one RunQuery call into a TQueryOutcome and searches its header lines. Query fills the
 * request, lets RunQuery write the four results into the outcome and returns it by value.
 * HeaderCount and HeaderValue share MatchHeader, so both treat a name alike, while StatusLines
 * looks for the HTTP/ prefix instead.
 */
#include "tests/integration/query_run.h"

namespace halvorn::integration {

namespace {

// "Name: value" with the name matching in any case; returns the value start.
std::size_t MatchHeader(const std::string& line, std::string_view name) {
  // The size test comes first so that the index after it stays inside the line. With the name
  // "DAV", "DAV: 1" has its colon at index 3 and gives 4, while "DAVx: 1" is turned down.
  if (line.size() <= name.size() || line[name.size()] != ':') return std::string::npos;
  if (UpperCase(line.substr(0, name.size())) != UpperCase(name)) return std::string::npos;
  return name.size() + 1;
}

}  // namespace

std::size_t TQueryOutcome::StatusLines() const {
  std::size_t n = 0;
  for (const auto& line : HeaderLines) {
    if (StartsWithNoCase(line, "HTTP/")) ++n;
  }
  return n;
}

std::size_t TQueryOutcome::HeaderCount(std::string_view name) const {
  std::size_t n = 0;
  for (const auto& line : HeaderLines) {
    if (MatchHeader(line, name) != std::string::npos) ++n;
  }
  return n;
}

std::string TQueryOutcome::HeaderValue(std::string_view name) const {
  for (const auto& line : HeaderLines) {
    const auto at = MatchHeader(line, name);
    if (at != std::string::npos) return Trim(std::string_view(line).substr(at));
  }
  return {};
}

TQueryOutcome Query(const std::string& url, std::uint16_t queryIndex, const TCredentials* credentials,
                    const TLineList* customLines) {
  HTTPrequestType request;
  request.URL = url;
  request.QueryIndex = queryIndex;
  if (credentials != nullptr) {
    request.AuthEnabled = true;
    request.Username = credentials->Username;
    request.Password = credentials->Password;
  }
  request.CustomLines = customLines;
  TQueryOutcome out;
  RunQuery(request, out.StatusCode, out.StatusText, out.BodyLines, out.HeaderLines);
  return out;
}

std::size_t CountOf(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  // An empty needle ends the loop at once and counts 0; it would otherwise match without
  // advancing.
  for (auto at = text.find(needle); !needle.empty() && at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

}  // namespace halvorn::integration
