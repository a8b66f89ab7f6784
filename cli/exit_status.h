#pragma once
// The command line's exit statuses, one per way a run can end.
#include <cstdint>
#include <string>

#include "format/report_pieces.h"
#include "http/exchange.h"

namespace halvorn::cli {

enum class TExitStatus : int {
  Answered = 0,     // an answer came (with --fail: one below 400)
  ErrorAnswer = 1,  // with --fail: an answer of 400 or more
  Usage = 2,        // the command line could not be used
  UrlRefused = 3,
  ConnectionFailed = 4,  // no connection, a time-out, or an answer that broke off
  TlsFailed = 5,
  Cancelled = 6,
  WriteFailed = 7,  // the output could not be written (a full disk, a closed pipe)
  ScratchLeft = 8,  // --write: the scratch collection left behind, above every other
};

// The status for a query that got no answer.
TExitStatus ExitStatusFor(TFailureKind failure);
// The kind's name in --json (format/report_pieces.h).
using halvorn::FailureName;
// The status for an answer with this code.
TExitStatus ExitStatusForAnswer(std::uint32_t statusCode, bool failOnError);

}  // namespace halvorn::cli
