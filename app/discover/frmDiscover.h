#pragma once
// Discover: walks a CardDAV/CalDAV server as clients do and shows each step
// (what was asked, the answer, the verdict), the collections found and the
// exchange of the selected step. Not modal: it stays beside the main window.
#include <QWidget>

#include "app/discover/discover_run.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace halvorn {

class TDiscoverWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TDiscoverWindow(QWidget* owner);

  // Fills the URL field (the main window's URL) without starting.
  void SetUrl(const QString& url);
  // The milliseconds each wait for the server may take.
  void SetTimeout(std::int32_t milliseconds) { timeout_ = milliseconds; }
  TDiscoverRun& Run() { return run_; }

 signals:
  // "Use this URL": the selected collection's URL for the main window.
  void UseUrl(const QString& url);

 public slots:
  void StartDiscovery();
  void CancelDiscovery();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void AddStep(int index);
  void ShowFinished();
  void ShowSelectedExchange();
  void UseSelectedCollection();

  TDiscoverRun run_;
  std::int32_t timeout_ = 90000;
  QLineEdit* url_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* use_ = nullptr;
  QLabel* progress_ = nullptr;
  QLabel* cause_ = nullptr;  // the walk's most likely cause, once it ends
  QTreeWidget* steps_ = nullptr;
  QTreeWidget* collections_ = nullptr;
  QPlainTextEdit* exchange_ = nullptr;
};

}  // namespace halvorn
