#include "app/status_text.h"

#include "app/memotext.h"

namespace halvorn {

QString SizeText(std::uint64_t bytes) {
  if (bytes < 1024) return QStringLiteral("%1 bytes").arg(bytes);
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString DurationText(std::int64_t milliseconds) {
  if (milliseconds < 1000) return QStringLiteral("%1 ms").arg(milliseconds);
  // From one second on, tenths are enough: 1540 gives "1.5 s".
  return QStringLiteral("%1 s").arg(static_cast<double>(milliseconds) / 1000, 0, 'f', 1);
}

QString PhaseText(TNetPhase phase, const std::string& peer, std::uint64_t received) {
  switch (phase) {
    case TNetPhase::Idle:
    case TNetPhase::Resolving: return QStringLiteral("Resolving host...");
    case TNetPhase::Connecting: return QStringLiteral("Connecting to %1...").arg(QString::fromStdString(peer));
    case TNetPhase::Handshake: return QStringLiteral("TLS handshake...");
    case TNetPhase::Waiting: return QStringLiteral("Waiting for the answer...");
    case TNetPhase::Receiving: return QStringLiteral("Receiving... %1").arg(SizeText(received));
  }
  return {};
}

QString SummaryText(std::uint32_t code, const std::string& reason, std::uint64_t bodyBytes, std::int64_t milliseconds) {
  QString head = QString::number(code);
  // The reason comes from the server and need not be UTF-8; BytesToQString still shows every byte
  // of it.
  if (!reason.empty()) head += QLatin1Char(' ') + BytesToQString(reason);
  // All three arguments go into one arg call, which replaces them in a single pass. With chained
  // calls, a reason containing "%2" would be taken for a placeholder.
  return QStringLiteral("%1, %2 in %3").arg(head, SizeText(bodyBytes), DurationText(milliseconds));
}

QString WarningSuffix(const std::string& credentialWarning, const QString& notice) {
  QString out;
  // Each part brings its own separator, so the result can be appended directly to the summary.
  if (!credentialWarning.empty()) out += QStringLiteral(" | Warning: ") + QString::fromStdString(credentialWarning);
  if (!notice.isEmpty()) out += QStringLiteral(" | ") + notice;
  return out;
}

}  // namespace halvorn
