#pragma once
// What the command line prints of a query: the answer as plain bytes, the
// exchanges for --verbose, and everything as one JSON document. Credentials
// are masked wherever a request or a URL is shown.
#include <string>
#include <string_view>

#include "cli/json.h"
#include "cli/options.h"
#include "query/query.h"

namespace halvorn::cli {

// The header lines (the status line first; with a Digest retry both heads),
// each followed by LF, an empty line and the body byte for byte; or only the
// part up to the empty line, or only the body.
std::string AnswerText(const TQueryResult& result, TPart part);

// Each exchange: the request as sent ("> "), the answer's head ("< ") and
// the timings ("* ").
std::string VerboseText(const TQueryResult& result);

// The whole outcome as one JSON document, ending in LF.
std::string QueryJson(const TCliOptions& options, const TQueryResult& result);

// One exchange as a JSON object (credentials masked), as QueryJson writes each.
void WriteExchange(TJsonWriter& json, const TExchangeRecord& exchange);

// An "Authorization:" or "Proxy-Authorization:" line with all but its scheme
// masked; any other line as it is.
std::string MaskCredentialLine(std::string_view line);
// The URL with the password of its user information masked.
std::string MaskUrlPassword(std::string_view url);

inline constexpr char kMask[] = "****";

}  // namespace halvorn::cli
