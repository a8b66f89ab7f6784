#pragma once
// Check Server: runs the battery of checks on a WebDAV server and shows each
// check as it ends, grouped with the count of each verdict, the exchanges of
// the selected check as Exchange Details shows them, and saves the report.
// Not modal: it stays beside the main window. The flows are the run's
// (check_server_run.h); this holds the widgets and their wiring.
#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "app/checkserver/check_server_run.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace halvorn {

class TExchangeDetails;

class TCheckServerWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TCheckServerWindow(QWidget* owner);

  // Fills the URL field (the main window's URL) without starting.
  void SetUrl(const QString& url);
  // The milliseconds each wait for the server may take.
  void SetTimeout(std::int32_t milliseconds) { timeout_ = milliseconds; }
  TCheckServerRun& Run() { return run_; }
  // Asks where the report goes and sets the type chosen; empty when the
  // user cancelled. A file dialog; tests give their own.
  std::function<QString(TCheckReportFormat& format)> ChooseReportFile;

 public slots:
  void StartCheck();
  void CancelCheck();
  // Asks where to save the report; its format follows the chosen type.
  void SaveReport();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void AddResult(int index);
  void ShowFinished();
  void ShowProgress();
  void ShowSelected();
  QTreeWidgetItem* GroupItem(const std::string& group);
  void ShowGroupCounts(QTreeWidgetItem* item, const std::string& group);

  TCheckServerRun run_;
  std::int32_t timeout_ = 90000;
  QLineEdit* url_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  QCheckBox* write_ = nullptr;
  QLineEdit* scratchIn_ = nullptr;  // for the writes only, emptied on every opening
  QPushButton* start_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
  QLabel* progress_ = nullptr;
  QLabel* outcome_ = nullptr;  // the run's end in words, the scratch collection's fate with it
  QTreeWidget* checks_ = nullptr;
  TExchangeDetails* details_ = nullptr;
  std::map<std::string, QTreeWidgetItem*> groups_;
};

}  // namespace halvorn
