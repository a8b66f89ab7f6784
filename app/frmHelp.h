#pragma once
// The program's own help window: help.html from beside the executable in a
// text browser, so help works on a machine without a web browser. Links to
// outside pages go to the desktop's browser; when none starts, a message
// says so.
#include <QUrl>
#include <QWidget>

class QTextBrowser;

namespace halvorn {

class THelpWindow : public QWidget {
  Q_OBJECT
 public:
  explicit THelpWindow(QWidget* parent = nullptr);
  void Open(const QUrl& file);  // shows the file and raises the window
  QTextBrowser* Browser() const { return browser_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FollowLink(const QUrl& link);
  QTextBrowser* browser_;
};

}  // namespace halvorn
