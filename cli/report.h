#pragma once
// What the command line prints of a query: the answer as plain bytes, the
// exchanges for --verbose, and everything as one JSON document. Credentials
// are masked wherever a request or a URL is shown.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "format/json_writer.h"
#include "format/report_pieces.h"
#include "http/credential_mask.h"
#include "query/query.h"

namespace halvorn::cli {

// The head as AnswerText writes it: each line followed by LF, and an empty
// line at the end.
std::string HeadText(const TLineList& headerLines);

// The header lines (the status line first; with a Digest retry both heads),
// each followed by LF, an empty line and the body byte for byte; or only the
// part up to the empty line, or only the body.
std::string AnswerText(const TQueryResult& result, TPart part);

// Each exchange: the request as sent ("> "), the answer's head ("< ") and
// the timings ("* ").
std::string VerboseText(const TQueryResult& result);

// The whole outcome as one JSON document, ending in LF:
// QueryJsonStart, QueryJsonHead, the body's pieces (TJsonBodyPieces) and
// QueryJsonEnd, which --json writes one by one as the answer arrives.
std::string QueryJson(const TCliOptions& options, const TQueryResult& result);
// "{" and the members known before the query runs.
std::string QueryJsonStart(const TCliOptions& options);
// The answer's status (none: null), status text and head lines, and the
// opening of the body's array.
std::string QueryJsonHead(std::optional<std::uint32_t> status, const std::string& text, const TLineList& headerLines);
// The close of the body's array, the outcome and the exchanges, then "}" and
// LF. Without a head written before, it writes the head of no answer first.
std::string QueryJsonEnd(const TQueryResult& result, bool headWritten);

// The masks every output shares.
using halvorn::MaskCredentialLine;
using halvorn::MaskUrlPassword;

// The JSON pieces every report shares (format/report_pieces.h).
using halvorn::WriteExchange;
using halvorn::WriteFailure;

}  // namespace halvorn::cli
