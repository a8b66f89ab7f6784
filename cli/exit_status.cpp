/*
 * Maps how a run ended to the exit status of the process: ExitStatusFor when no answer came,
 * ExitStatusForAnswer when one did.
 */
#include "cli/exit_status.h"

namespace halvorn::cli {

TExitStatus ExitStatusFor(TFailureKind failure) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // newly added kind.
  switch (failure) {
    case TFailureKind::UrlRefused:
      return TExitStatus::UrlRefused;
    case TFailureKind::TlsFailed:
      return TExitStatus::TlsFailed;
    case TFailureKind::Cancelled:
      return TExitStatus::Cancelled;
    case TFailureKind::BadCredentials:
      return TExitStatus::Usage;
    case TFailureKind::CredentialsRefused:
      return TExitStatus::ErrorAnswer;
    case TFailureKind::None:  // no answer without a reason still is no answer
    case TFailureKind::HostNotFound:
    case TFailureKind::ConnectionRefused:
    case TFailureKind::ConnectFailed:
    case TFailureKind::TimedOut:
    case TFailureKind::ConnectionClosed:
    case TFailureKind::ProxyFailed:
    case TFailureKind::BadResponse:
    case TFailureKind::BodyTooLarge:
    case TFailureKind::OutOfMemory:
      return TExitStatus::ConnectionFailed;
  }
  // Reached only by a value outside the kinds listed above.
  return TExitStatus::ConnectionFailed;
}

TExitStatus ExitStatusForAnswer(std::uint32_t statusCode, bool failOnError) {
  // With failOnError, 404 gives ErrorAnswer and 399 gives Answered; without it both give Answered.
  return failOnError && statusCode >= 400 ? TExitStatus::ErrorAnswer : TExitStatus::Answered;
}

}  // namespace halvorn::cli
