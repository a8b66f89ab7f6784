/*
 * Keeps the two bounds in the user's INI file, in seconds and MiB, and converts them to the
 * milliseconds and bytes used in the program.
 */
#include "app/exchange_settings.h"

#include <QSettings>

namespace halvorn {

TExchangeSettings LoadExchangeSettings() {
  TExchangeSettings settings;
  const QSettings file(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("halvorn"),
                       QStringLiteral("halvorn"));
  bool ok = false;
  const double seconds = file.value(QStringLiteral("Exchange/TimeoutSeconds")).toDouble(&ok);
  // 0.5 gives 500 ms. The upper bound of one day, 86,400,000 ms, still fits in 32 bits.
  if (ok && seconds > 0 && seconds <= 86400) settings.TimeoutMs = static_cast<std::int32_t>(seconds * 1000);
  const qulonglong mib = file.value(QStringLiteral("Exchange/BodyLimitMiB")).toULongLong(&ok);
  // The limit of 2^24 MiB becomes 2^44 bytes, so the shift cannot overflow.
  if (ok && mib > 0 && mib <= (std::uint64_t{1} << 24)) settings.MaxBodySize = mib << 20;
  return settings;
}

void SaveExchangeSettings(const TExchangeSettings& settings) {
  QSettings file(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("halvorn"), QStringLiteral("halvorn"));
  file.setValue(QStringLiteral("Exchange/TimeoutSeconds"), settings.TimeoutMs / 1000.0);
  // Rounds down to whole MiB.
  file.setValue(QStringLiteral("Exchange/BodyLimitMiB"), static_cast<qulonglong>(settings.MaxBodySize >> 20));
}

}  // namespace halvorn
