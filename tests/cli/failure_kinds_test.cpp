// Every kind of failure has its words for the user, its exit status and its
// --json name: one row each, and a kind without a row fails.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "cli/exit_status.h"
#include "net/failure.h"

namespace halvorn::cli {
namespace {

// Holds one table of expected values against the three lookups for a failure kind:
// FailureKindText, ExitStatusFor and FailureName. The first loop goes from the table to the code
// and checks what the lookups return for a row's kind. The second goes from kFailureKinds back to
// the table. Three sets filled on the way carry the rest: a value that cannot be inserted a second
// time shows a repeated kind, name or text.
TEST(FailureKinds, EachHasWordsExitStatusAndJsonName) {
  const struct {
    TFailureKind kind;
    const char* words;
    TExitStatus status;
    const char* name;
  } rows[] = {
      {TFailureKind::None, "", TExitStatus::ConnectionFailed, "none"},
      {TFailureKind::UrlRefused, "URL refused", TExitStatus::UrlRefused, "url-refused"},
      {TFailureKind::HostNotFound, "Host not found", TExitStatus::ConnectionFailed, "host-not-found"},
      {TFailureKind::ConnectionRefused, "Connection refused", TExitStatus::ConnectionFailed, "connection-refused"},
      {TFailureKind::ConnectFailed, "The connection could not be made", TExitStatus::ConnectionFailed,
       "connect-failed"},
      {TFailureKind::TlsFailed, "TLS handshake failed", TExitStatus::TlsFailed, "tls-failed"},
      {TFailureKind::TimedOut, "No answer in time", TExitStatus::ConnectionFailed, "timed-out"},
      {TFailureKind::ConnectionClosed, "The server closed the connection before the answer was complete",
       TExitStatus::ConnectionFailed, "connection-closed"},
      {TFailureKind::BadResponse, "The answer broke the protocol", TExitStatus::ConnectionFailed, "bad-response"},
      {TFailureKind::Cancelled, "Cancelled", TExitStatus::Cancelled, "cancelled"},
      {TFailureKind::BadCredentials, "The user name or password cannot be sent", TExitStatus::Usage, "bad-credentials"},
      {TFailureKind::CredentialsRefused, "The credentials were refused", TExitStatus::ErrorAnswer,
       "credentials-refused"},
      {TFailureKind::BodyTooLarge, "The body passed the limit and was cut there", TExitStatus::ConnectionFailed,
       "body-too-large"},
      {TFailureKind::OutOfMemory, "Not enough memory for the answer", TExitStatus::ConnectionFailed, "out-of-memory"},
      {TFailureKind::ProxyFailed, "The proxy could not be used", TExitStatus::ConnectionFailed, "proxy-failed"},
  };
  std::set<TFailureKind> covered;
  std::set<std::string> names, words;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // insert gives second == false when the kind is already in the set, so a row copied without
    // changing its kind fails here.
    EXPECT_TRUE(covered.insert(row.kind).second) << "two rows for one kind";
    EXPECT_EQ(FailureKindText(row.kind), row.words);
    EXPECT_EQ(ExitStatusFor(row.kind), row.status);
    EXPECT_EQ(FailureName(row.kind), row.name);
    // Each kind reads differently and is named differently, or the two could
    // not be told apart.
    EXPECT_TRUE(names.insert(row.name).second);
    // The empty words of None take up one entry too, so a second kind with empty words would fail.
    EXPECT_TRUE(words.insert(row.words).second);
  }
  for (const TFailureKind kind : kFailureKinds)
    EXPECT_TRUE(covered.count(kind)) << "no row for kind " << static_cast<int>(kind);
  // The loop above has found a row for each listed kind, so a larger count here means a row whose
  // kind is not in kFailureKinds.
  EXPECT_EQ(covered.size(), std::size(kFailureKinds));
}

}  // namespace
}  // namespace halvorn::cli
