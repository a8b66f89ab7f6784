/*
 * Turns the recorded times of a series of exchanges into a waterfall chart and paints it.
 * SetExchanges stores a copy and asks for a repaint; paintEvent then has TimingLayout place one
 * row per exchange, with TimingBars cutting the exchange into consecutive bars, and names the row
 * through TimingRowTitle. The rows share one time scale, so bar lengths compare across exchanges.
 * The layout is computed afresh on each paint from the current width and font, so no stored
 * geometry can go stale on a resize.
 */
#include "app/details/timing_chart.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QStringList>
#include <algorithm>

namespace halvorn {

namespace {

// Must hold the lowest line of a row, the sizes, which ends 62 pixels below the row's top; 10
// remain as a gap.
constexpr int kRowHeight = 72;
constexpr int kLabelWidth = 150;
constexpr int kMargin = 10;

// Indexes 0 to 5 follow the phase table in TimingBars; 6 is the wait that a time-out or Cancel
// ended.
QColor PhaseColour(int index) {
  static const QColor colours[] = {QColor(0x8e, 0x7c, 0xc3), QColor(0xf0, 0xa2, 0x02), QColor(0xd6, 0x45, 0x45),
                                   QColor(0x4a, 0x90, 0xd9), QColor(0x9a, 0x9a, 0x9a), QColor(0x3f, 0xa8, 0x5b),
                                   QColor(0x5c, 0x4a, 0x3d)};
  return colours[index % 7];
}

// One decimal below 10, none from there on: 1.24 gives "1.2 ms", 12.6 gives "13 ms".
QString Milliseconds(double ms) { return QString::number(ms, 'f', ms < 10 ? 1 : 0) + QStringLiteral(" ms"); }

}  // namespace

// Each phase is known only by its end, so a bar starts where the last one ended. With DNS 2,
// Connect 5, TLS -1 and Send 6 the bars are 0-2, 2-5 and 5-6.
std::vector<TTimingBar> TimingBars(const TExchangeTimes& times, TFailureKind failure) {
  const struct {
    const char* phase;
    double end;
  } phases[] = {
      {"DNS", times.NameLookup},      {"Connect", times.Connect}, {"TLS", times.TlsHandshake},
      {"Send", times.RequestWritten}, {"Wait", times.FirstByte},  {"Download", times.LastByte},
  };
  std::vector<TTimingBar> bars;
  double at = 0;
  for (int i = 0; i < 6; ++i) {
    const auto& p = phases[i];
    // A negative end marks a phase that did not happen. The colour goes by the table index, not by
    // the bar's position, so skipping one does not shift the colours of the rest.
    if (p.end < 0) continue;
    // An end before the previous one gives a bar of no length instead of one running backwards.
    bars.push_back({QString::fromLatin1(p.phase), at, std::max(at, p.end), PhaseColour(i)});
    at = std::max(at, p.end);
  }
  // An exchange that a time-out or Cancel ended waited from its last phase
  // to its end for bytes that did not come.
  const char* ended = failure == TFailureKind::TimedOut    ? "Timed out"
                      : failure == TFailureKind::Cancelled ? "Cancelled"
                                                           : nullptr;
  if (ended && times.Total > at) bars.push_back({QString::fromLatin1(ended), at, times.Total, PhaseColour(6)});
  return bars;
}

QString TimingRowTitle(const std::vector<TExchangeRecord>& exchanges, std::size_t row) {
  const auto number = QStringLiteral(" ") + QString::number(row + 1);
  // The first exchange has none before it to compare with; a row past the end gets the same plain
  // title instead of reading outside the vector.
  if (row == 0 || row >= exchanges.size()) return TTimingChart::tr("Request") + number;
  const TExchangeRecord& before = exchanges[row - 1];
  // All four must hold: a kept connection, no byte received, a failure, and the same request head
  // again. Anything else counts as a retry.
  const bool again = before.ReusedConnection && before.BytesReceived == 0 && before.Failure.Failed() &&
                     before.RequestHead == exchanges[row].RequestHead;
  return (again ? TTimingChart::tr("Sent again") : TTimingChart::tr("Retry")) + number;
}

std::vector<TTimingRowShape> TimingLayout(const std::vector<TExchangeRecord>& exchanges, int width,
                                          const QFontMetrics& metrics) {
  // Starts at 1 so that the divisions below never divide by zero when no exchange has a time.
  double longest = 1;
  for (const TExchangeRecord& e : exchanges) longest = std::max(longest, e.Times.Total);
  const int chartLeft = kMargin + kLabelWidth;
  // At width 640 the chart starts at 160 and is 470 wide; with a longest time of 100 ms, a bar
  // ending at 50 ms ends at x = 395.
  const int chartWidth = std::max(50, width - chartLeft - kMargin);
  const int key = metrics.height() / 2 + 2;
  std::vector<TTimingRowShape> rows;
  for (std::size_t row = 0; row < exchanges.size(); ++row) {
    const int top = kMargin + static_cast<int>(row) * kRowHeight;
    TTimingRowShape& shape = rows.emplace_back();
    shape.Title = QRect(kMargin, top, kLabelWidth - 8, 20);
    shape.Sizes = QRect(kMargin, top + 42, width - 2 * kMargin, 20);
    // The legend has its own running x, since its entries are as wide as their text and not as
    // their bars.
    int legendX = kMargin;
    for (const TTimingBar& bar : TimingBars(exchanges[row].Times, exchanges[row].Failure.Kind)) {
      TTimingPhaseShape& phase = shape.Phases.emplace_back();
      phase.Phase = bar.Phase;
      phase.Colour = bar.Colour;
      phase.Label = bar.Phase + QStringLiteral(" ") + Milliseconds(bar.To - bar.From);
      const int x0 = chartLeft + static_cast<int>(bar.From / longest * chartWidth);
      const int x1 = chartLeft + static_cast<int>(bar.To / longest * chartWidth);
      // At least 2 pixels, so a phase too short for the scale can still be seen.
      phase.Bar = QRect(x0, top, std::max(2, x1 - x0), 18);
      phase.Key = QRect(legendX, top + 21 + (20 - key) / 2, key, key);
      const int textWidth = metrics.horizontalAdvance(phase.Label);
      phase.KeyText = QRect(legendX + key + 4, top + 21, textWidth + 2, 20);
      legendX += key + 4 + textWidth + 14;
    }
  }
  return rows;
}

TTimingChart::TTimingChart(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("timingChart")); }

void TTimingChart::SetExchanges(const std::vector<TExchangeRecord>& exchanges) {
  exchanges_ = exchanges;
  updateGeometry();
  update();
}

QSize TTimingChart::sizeHint() const {
  // Room for one row even without exchanges, for the "No exchange yet" text: 112 pixels high, as
  // for one exchange, and 184 for two.
  return {640, kMargin * 2 + kRowHeight * std::max<int>(1, static_cast<int>(exchanges_.size())) + 20};
}

void TTimingChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().base());
  p.setPen(palette().text().color());
  if (exchanges_.empty()) {
    p.drawText(rect(), Qt::AlignCenter, tr("No exchange yet"));
    return;
  }
  const QFontMetrics metrics(font());
  const QLocale locale;
  const std::vector<TTimingRowShape> rows = TimingLayout(exchanges_, width(), metrics);
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const TExchangeRecord& e = exchanges_[row];
    const TTimingRowShape& shape = rows[row];
    const QString title = TimingRowTitle(exchanges_, row);
    p.setPen(palette().text().color());
    p.drawText(shape.Title, Qt::AlignLeft | Qt::AlignVCenter, title);
    const QString sizes = tr("%1 sent, %2 received%3")
                              .arg(locale.formattedDataSize(static_cast<qint64>(e.BytesSent)),
                                   locale.formattedDataSize(static_cast<qint64>(e.BytesReceived)),
                                   e.ReusedConnection ? tr(", kept connection") : QString());
    p.drawText(shape.Sizes, Qt::AlignLeft | Qt::AlignVCenter,
               sizes + QStringLiteral(", ") + tr("total %1").arg(Milliseconds(std::max(0.0, e.Times.Total))));
    for (const TTimingPhaseShape& phase : shape.Phases) {
      // The legend: a key in the phase's colour before its name and time.
      p.fillRect(phase.Key, phase.Colour);
      // The label inside an earlier bar may have left the pen white.
      p.setPen(palette().text().color());
      p.drawText(phase.KeyText, Qt::AlignLeft | Qt::AlignVCenter, phase.Label);
      p.fillRect(phase.Bar, phase.Colour);
      // The label is repeated inside the bar only where it fits with 4 pixels to spare; the legend
      // has it in any case.
      if (metrics.horizontalAdvance(phase.Label) + 4 <= phase.Bar.width()) {
        p.setPen(Qt::white);
        p.drawText(phase.Bar, Qt::AlignCenter, phase.Label);
      }
    }
  }
}

}  // namespace halvorn
