/*
 * Translates the way a query ended into the process's exit status and into the name used in JSON.
 * A query without an answer goes by its failure kind, and one with an answer by its status code.
 * Several kinds share an exit status, whereas each has a name of its own, so the name tells more.
 */
#include "cli/exit_status.h"

namespace halvorn::cli {

TExitStatus ExitStatusFor(TFailureKind failure) {
  switch (failure) {
    case TFailureKind::UrlRefused:
      return TExitStatus::UrlRefused;
    case TFailureKind::TlsFailed:
      return TExitStatus::TlsFailed;
    case TFailureKind::Cancelled:
      return TExitStatus::Cancelled;
    // Unusable credentials count as a mistake in how the program was called.
    case TFailureKind::BadCredentials:
      return TExitStatus::Usage;
    // Shares status 1 with error answers, and does so whether or not --fail was given.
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
  // For a value outside the enumeration. Without a default in the switch, a compiler can point out
  // a new kind that has no case.
  return TExitStatus::ConnectionFailed;
}

// Scripts may compare these names, so changing one changes the output format.
std::string FailureName(TFailureKind kind) {
  switch (kind) {
    case TFailureKind::None:
      return "none";
    case TFailureKind::UrlRefused:
      return "url-refused";
    case TFailureKind::HostNotFound:
      return "host-not-found";
    case TFailureKind::ConnectionRefused:
      return "connection-refused";
    case TFailureKind::ConnectFailed:
      return "connect-failed";
    case TFailureKind::TlsFailed:
      return "tls-failed";
    case TFailureKind::TimedOut:
      return "timed-out";
    case TFailureKind::ConnectionClosed:
      return "connection-closed";
    case TFailureKind::BadResponse:
      return "bad-response";
    case TFailureKind::Cancelled:
      return "cancelled";
    case TFailureKind::CredentialsRefused:
      return "credentials-refused";
    case TFailureKind::BadCredentials:
      return "bad-credentials";
    case TFailureKind::BodyTooLarge:
      return "body-too-large";
    case TFailureKind::OutOfMemory:
      return "out-of-memory";
    case TFailureKind::ProxyFailed:
      return "proxy-failed";
  }
  return "unknown";
}

TExitStatus ExitStatusForAnswer(std::uint32_t statusCode, bool failOnError) {
  // With failOnError, 404 gives ErrorAnswer and 399 gives Answered; without it, both give
  // Answered.
  return failOnError && statusCode >= 400 ? TExitStatus::ErrorAnswer : TExitStatus::Answered;
}

}  // namespace halvorn::cli
