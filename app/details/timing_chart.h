#pragma once
// The timing waterfall: one row per exchange, one bar per phase (name
// lookup, connect, TLS handshake, request written, waiting for the first
// byte, download), each labelled with its milliseconds, and the sizes.
#include <QString>
#include <QWidget>
#include <vector>

#include "http/exchange.h"

namespace halvorn {

struct TTimingBar {
  QString Phase;
  double From = 0;  // milliseconds from the exchange's start
  double To = 0;
};

// The phases of one exchange as consecutive bars; phases that did not
// happen are left out.
std::vector<TTimingBar> TimingBars(const TExchangeTimes& times);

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
