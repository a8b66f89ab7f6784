/*
 * Turns the numbers and states of an exchange into the short lines the window shows: sizes,
 * durations, the phase of a running request, and what came of an answer that was whole, cut short
 * or sent by an unverified server. The sentences are built from SizeText and DurationText, and
 * both sizes of an upload go through PartText so that they share one unit. Nothing is kept between
 * calls; each text is worked out from its arguments alone.
 */
#include "app/checkflow/status_text.h"

#include "app/lineview/memo_text.h"
#include "tls/verify_text.h"

namespace halvorn {

namespace {

// Indexed by what UnitOf returns, 0 to 3; the bound in its loop must grow with this list.
const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};

// The binary unit a size of bytes is best shown in (0: KiB); bytes >= 1024.
int UnitOf(std::uint64_t bytes) {
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  // 3145728 bytes start as 3072 KiB and become 3 after one division, so unit 1, MiB. Past TiB the
  // division stops and the number just grows, as in "5000.0 TiB".
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  return unit;
}

QString InUnit(std::uint64_t bytes, int unit) {
  // The divisor is 1024 shifted by ten bits a unit: 1024 for KiB, 1048576 for MiB. It must be 64
  // bits wide, since TiB needs 2 to the 40th.
  return QString::number(static_cast<double>(bytes) / static_cast<double>(std::uint64_t{1024} << (10 * unit)), 'f', 1);
}

// "12.0 of 64.0 MiB": both in the total's unit.
QString PartText(std::uint64_t part, std::uint64_t total) {
  // UnitOf starts at KiB, so a small total is given in bytes, a total of 0 included.
  if (total < 1024) return QStringLiteral("%1 of %2 bytes").arg(part).arg(total);
  const int unit = UnitOf(total);
  return QStringLiteral("%1 of %2 %3").arg(InUnit(part, unit), InUnit(total, unit), QLatin1String(kUnits[unit]));
}

}  // namespace

QString SizeText(std::uint64_t bytes) {
  if (bytes < 1024) return QStringLiteral("%1 bytes").arg(bytes);
  const int unit = UnitOf(bytes);
  return QStringLiteral("%1 %2").arg(InUnit(bytes, unit), QLatin1String(kUnits[unit]));
}

QString DurationText(std::int64_t milliseconds) {
  if (milliseconds < 1000) return QStringLiteral("%1 ms").arg(milliseconds);
  return QStringLiteral("%1 s").arg(static_cast<double>(milliseconds) / 1000, 0, 'f', 1);
}

QString PhaseText(const TNetProgress& progress) {
  const std::string peer = progress.Peer();
  const std::uint64_t received = progress.Received();
  switch (progress.Phase()) {
    case TNetPhase::Idle:
    case TNetPhase::Resolving:
      return QStringLiteral("Resolving host...");
    case TNetPhase::Connecting:
      return QStringLiteral("Connecting to %1...").arg(QString::fromStdString(peer));
    case TNetPhase::Handshake:
      return QStringLiteral("TLS handshake...");
    case TNetPhase::Sending:
      return QStringLiteral("Sending %1").arg(PartText(progress.Sent(), progress.SendTotal()));
    case TNetPhase::Waiting:
      return QStringLiteral("Waiting for the answer...");
    case TNetPhase::Receiving:
      return QStringLiteral("Receiving... %1").arg(SizeText(received));
  }
  return {};
}

QString SummaryText(std::uint32_t code, const std::string& reason, std::uint64_t bodyBytes, std::int64_t milliseconds) {
  QString head = QString::number(code);
  // An answer without a reason phrase shows the bare code, as in "200, 75 bytes in 12 ms".
  if (!reason.empty()) head += QLatin1Char(' ') + BytesToQString(reason);
  // The three texts go in with one arg call, so a "%2" inside the server's reason phrase is not
  // taken for a placeholder.
  return QStringLiteral("%1, %2 in %3").arg(head, SizeText(bodyBytes), DurationText(milliseconds));
}

QString PartialAnswerText(TFailureKind failure, bool headWhole, std::uint64_t bodyBytes) {
  QString what;
  switch (failure) {
    case TFailureKind::Cancelled:
      what = QStringLiteral("Cancelled");
      break;
    case TFailureKind::TimedOut:
      what = QStringLiteral("Timed out");
      break;
    case TFailureKind::ConnectionClosed:
      what = QStringLiteral("The server closed the connection");
      break;
    default: {
      const std::string_view words = FailureKindText(failure);
      what = QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size()));
      break;
    }
  }
  // A partial head settles the text: bodyBytes is not looked at.
  if (!headWhole) return what + QStringLiteral(" in the head: the head shown is partial");
  // Only Cancel keeps every byte of a body with a length: after another end
  // the bytes of an unfinished piece may have come and not be shown.
  if (bodyBytes == 0 && failure == TFailureKind::Cancelled)
    return what + QStringLiteral(" after the head, before any of the body");
  if (bodyBytes == 0) return what + QStringLiteral(" after the head: no body is shown");
  return what +
         QStringLiteral(" after the head, with %1 of the body: the body shown is partial").arg(SizeText(bodyBytes));
}

QString WarningSuffix(const std::string& credentialWarning, const QString& notice) {
  QString out;
  if (!credentialWarning.empty()) out += QStringLiteral(" | Warning: ") + QString::fromStdString(credentialWarning);
  if (!notice.isEmpty()) out += QStringLiteral(" | ") + notice;
  return out;
}

QString UnverifiedServerText(const TExchangeRecord& exchange, bool withReason) {
  // Only an exchange whose handshake was done has a verdict to tell.
  if (!exchange.Tls || exchange.ServerVerified || exchange.BytesSent == 0) return {};
  std::string reason = VerifyResultText(exchange.VerifyResult);
  // The reason is followed by "; the query went on anyway", so its own full stop would break the
  // sentence.
  if (reason.ends_with('.')) reason.pop_back();
  return QStringLiteral("The certificate of %1:%2 did not verify (%3)%4; the query went on anyway")
      .arg(QString::fromStdString(exchange.Host), QString::fromStdString(exchange.Port))
      .arg(exchange.VerifyResult)
      .arg(withReason ? QStringLiteral(": ") + QString::fromStdString(reason) : QString());
}

}  // namespace halvorn
