#pragma once
// Exchange Details: the last check's requests as sent, their timing, a 207
// answer as a tree, and every response head. Not modal: it stays open beside
// the main window and shows each new check.
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "discovery/multistatus_reader.h"
#include "http/exchange.h"

class QPushButton;

namespace Ui {
class TExchangeDetails;
}

namespace halvorn {

// What the details window shows of one check.
struct TCheckDetails {
  std::vector<TExchangeRecord> Exchanges;
  std::uint32_t StatusCode = 0;
  std::string ContentType;        // of the answer that counts
  std::string Username;           // as entered for the check; never the password
  std::string CredentialWarning;  // credentials that left unprotected, in words
  // The exchanges after the first retry it (a challenge answered); false
  // when each is a request of its own (a server check's).
  bool Retries = true;
};

// The requests as text, the value of each Authorization line masked unless
// shown is true; headed "Request 1", "Retry 2", or with retries false
// "Exchange 1", "Exchange 2".
QString RequestText(const std::vector<TExchangeRecord>& exchanges, bool showCredentials, bool retries = true);
// Every response head, interim answers included, one block per exchange.
QString ResponseHeadsText(const std::vector<TExchangeRecord>& exchanges, bool retries = true);

class TMultistatusModel;
class TMultistatusReading;

class TExchangeDetails : public QDialog {
  Q_OBJECT
 public:
  explicit TExchangeDetails(QWidget* owner);
  ~TExchangeDetails() override;

  // The multistatus tree is indexed on a thread of its own and fills as it
  // is read; its rows are read from the body when shown: a large body's
  // bytes must stay until ReleaseBody() (or the next Show).
  void Show(const TCheckDetails& details, std::string_view body);
  // Whether the multistatus tree is still being read.
  bool ReadingMultistatus() const { return reading_ != nullptr; }
  // Ends the reading and waits for it; what was read stays.
  void StopReading();
  // Ends the reading and lets go of the body: a tree that reads it where it
  // lies empties.
  void ReleaseBody();

  const std::unique_ptr<Ui::TExchangeDetails> ui;

 signals:
  // "Open as Next URL" on an href of the multistatus tree: the href read
  // against the URL that was asked.
  void UseUrl(const QString& url);

 private:
  void ShowHrefMenu(const QPoint& at);
  // The certificates of the last exchange over TLS; none over plain http.
  const TLineList* ServerChain() const;
  void FillRequest();
  void FillMultistatus(std::string_view body);
  void AddResponses(std::vector<TIndexedResponse> batch);
  void MultistatusRead(const TMultistatus& summary);

  TCheckDetails details_;
  TMultistatusModel* model_ = nullptr;  // the tree's rows, over the body
  bool inPlace_ = false;                // the model reads the caller's bytes
  std::unique_ptr<TMultistatusReading> reading_;
  QPushButton* saveChain_ = nullptr;
};

}  // namespace halvorn
