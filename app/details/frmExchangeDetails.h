#pragma once
// Exchange Details: the last check's requests as sent, their timing, a 207
// answer as a tree, and every response head. Not modal: it stays open beside
// the main window and shows each new check.
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "http/exchange.h"

namespace Ui {
class TExchangeDetails;
}

namespace halvorn {

// What the details window shows of one check.
struct TCheckDetails {
  std::vector<TExchangeRecord> Exchanges;
  std::uint32_t StatusCode = 0;
  std::string Body;  // of the exchange that counts
};

// The requests as text, the value of each Authorization line masked unless
// shown is true.
QString RequestText(const std::vector<TExchangeRecord>& exchanges, bool showCredentials);
// Every response head, interim answers included, one block per exchange.
QString ResponseHeadsText(const std::vector<TExchangeRecord>& exchanges);

class TExchangeDetails : public QDialog {
  Q_OBJECT
 public:
  explicit TExchangeDetails(QWidget* owner);
  ~TExchangeDetails() override;

  void Show(const TCheckDetails& details);

  const std::unique_ptr<Ui::TExchangeDetails> ui;

 private:
  void FillRequest();
  void FillMultistatus();

  TCheckDetails details_;
};

}  // namespace halvorn
