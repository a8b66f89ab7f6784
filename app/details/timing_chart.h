#pragma once
// The timing waterfall: one row per exchange, one bar per phase (name
// lookup, connect, TLS handshake, request written, waiting for the first
// byte, download), each labelled with its milliseconds, and the sizes.
#include <QColor>
#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

#include "http/exchange.h"

namespace halvorn {

struct TTimingBar {
  QString Phase;
  double From = 0;  // milliseconds from the exchange's start
  double To = 0;
  QColor Colour;  // the phase's own, the same in every row
};

// The phases of one exchange as consecutive bars; phases that did not
// happen are left out. An exchange that a time-out or Cancel ended has a
// last bar for the wait that ended it.
std::vector<TTimingBar> TimingBars(const TExchangeTimes& times, TFailureKind failure = TFailureKind::None);

// Where the chart paints one phase of one row: its bar, and its key in the
// legend before the phase's name and time; both in the phase's colour.
struct TTimingPhaseShape {
  QString Phase;
  QColor Colour;
  QRect Bar;
  QRect Key;
  QRect KeyText;
  QString Label;  // "Connect 1.2 ms"
};

// One row of the chart, laid out for a widget of the given width.
struct TTimingRowShape {
  QRect Title, Sizes;
  std::vector<TTimingPhaseShape> Phases;
};

// A row's title: "Request 1", "Retry 2" for the answer to a challenge, or
// "Sent again 2" for a request sent anew after its kept connection had
// closed under the attempt before it.
QString TimingRowTitle(const std::vector<TExchangeRecord>& exchanges, std::size_t row);

std::vector<TTimingRowShape> TimingLayout(const std::vector<TExchangeRecord>& exchanges, int width,
                                          const QFontMetrics& metrics);

class TTimingChart : public QWidget {
  Q_OBJECT
 public:
  explicit TTimingChart(QWidget* parent = nullptr);
  void SetExchanges(const std::vector<TExchangeRecord>& exchanges);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<TExchangeRecord> exchanges_;
};

}  // namespace halvorn
