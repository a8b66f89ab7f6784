#pragma once
// The status bar's words for a running exchange and for its outcome.
#include <QString>
#include <cstdint>
#include <string>

#include "http/exchange.h"
#include "net/failure.h"
#include "net/progress.h"

namespace halvorn {

QString SizeText(std::uint64_t bytes);            // "75 bytes", "4.2 KiB", "12.4 MiB"
QString DurationText(std::int64_t milliseconds);  // "12 ms", "1.5 s"
// "Connecting to 127.0.0.1:18080...", "Sending 12.0 of 64.0 MiB", "Receiving... 12.4 MiB", ...
QString PhaseText(const TNetProgress& progress);
// " | The password went to ... | The keyring could not ...": what the summary
// must add about credentials; empty when there is nothing to say.
QString WarningSuffix(const std::string& credentialWarning, const QString& notice);
// "The certificate of 127.0.0.1:8443 did not verify (18): <the reason>;
// the query went on anyway", for a TLS exchange whose server was not proved
// (as curl's verbose output says it); empty when it was, or for plain http.
// Without the reason (withReason false) it fits the status bar's one line.
QString UnverifiedServerText(const TExchangeRecord& exchange, bool withReason = true);
// "207 Multi-Status, 4.2 KiB in 12 ms"
QString SummaryText(std::uint32_t code, const std::string& reason, std::uint64_t bodyBytes, std::int64_t milliseconds);
// What came of an answer that ended early, and why: "Cancelled after the
// head, with 12.0 KiB of the body: the body shown is partial", "Timed out
// after the head: no body is shown"; for a head cut short (headWhole false)
// "The server closed the connection in the head: the head shown is partial".
QString PartialAnswerText(TFailureKind failure, bool headWhole, std::uint64_t bodyBytes);

}  // namespace halvorn
