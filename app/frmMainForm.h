#pragma once
// The main window: the URL, the query type, the results, and every command.
#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/text.h"
#include "query/query.h"

class QAction;

namespace Ui {
class TMainForm;
}

namespace halvorn {

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // The query engine the Check command calls; RunQuery unless replaced, which
  // tests and benchmarks do to see the request or feed a result.
  using TQueryRunner = std::function<void(HTTPrequestType, std::uint32_t&, std::string&, TLineList&, TLineList&)>;
  void SetQueryRunner(TQueryRunner runner);

  // Puts a query's outcome into the status fields and the two boxes: every
  // line followed by one LF, or the body's bytes exactly as they came.
  void ShowResults(std::uint32_t statusCode, const std::string& statusText, const TLineList& headerLines,
                   const TLineList& bodyLines);
  void ShowResultBytes(std::uint32_t statusCode, const std::string& statusText, const TLineList& headerLines,
                       std::string body);

  const std::unique_ptr<Ui::TMainForm> ui;

 public slots:
  void AboutBoxLoadExecute(QAction* sender);
  void CopyBodyExecute(QAction* sender);
  void CopyHeadersExecute(QAction* sender);
  void RunURLcheckExecute(QAction* sender);
  void ActionShowHelpExecute(QAction* sender);
  void ShowSSLCertExecute(QAction* sender);

 protected:
  bool event(QEvent* event) override;

 private:
  void ClearResults();
  void AskCredentials(HTTPrequestType& request);
  void AskCustomQuery(HTTPrequestType& request, TLineList& customLines);
  void CopyMemo(class TLineView* memo, const char* message);

  TQueryRunner runQuery_;
};

// The one main window, set at start-up.
extern TMainForm* MainForm;

}  // namespace halvorn
