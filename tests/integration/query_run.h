#pragma once
// Runs one query through RunQuery and keeps the four results together, with
// small helpers to look into them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "query/query.h"

namespace halvorn::integration {

struct TCredentials {
  std::string Username;
  std::string Password;
};

struct TQueryOutcome {
  std::uint32_t StatusCode = 0;
  std::string StatusText;
  TLineList BodyLines;
  TLineList HeaderLines;

  std::string Body() const { return LinesToText(BodyLines); }
  // Status lines among the header lines: one per exchange that counted.
  std::size_t StatusLines() const;
  // Header lines whose name is `name` (any case), e.g. "WWW-Authenticate".
  std::size_t HeaderCount(std::string_view name) const;
  // The value of the first header line named `name`, trimmed; empty if none.
  std::string HeaderValue(std::string_view name) const;
};

// Authentication is enabled exactly when credentials are given.
TQueryOutcome Query(const std::string& url, std::uint16_t queryIndex, const TCredentials* credentials = nullptr,
                    const TLineList* customLines = nullptr);

// Non-overlapping occurrences of needle in text.
std::size_t CountOf(std::string_view text, std::string_view needle);

}  // namespace halvorn::integration
