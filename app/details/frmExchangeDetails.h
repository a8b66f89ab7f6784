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
  std::string ContentType;  // of the answer that counts
  std::string Username;     // as entered for the check; never the password
  std::string CredentialWarning;  // credentials that left unprotected, in words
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

  // The body is read during the call only (for the multistatus tree).
  void Show(const TCheckDetails& details, std::string_view body);

  const std::unique_ptr<Ui::TExchangeDetails> ui;

 private:
  void FillRequest();
  void FillMultistatus(std::string_view body);

  TCheckDetails details_;
};

}  // namespace halvorn
