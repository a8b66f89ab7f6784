#pragma once
// The window's actions on its response boxes: Save Body As... (File menu and
// the boxes' context menus), Wrap Lines, Line Numbers and Go to Line... (View
// menu), and the cursor's place in the status bar. Kept apart from the form
// so that the form only hands over its menus and boxes.
#include <QObject>
#include <QString>
#include <functional>
#include <string_view>

class QAction;
class QLabel;
class QMainWindow;
class QMenu;

namespace halvorn {

class TLineView;

// Writes the bytes to a file as they are, replacing it only once all are
// written. Empty on success, else what went wrong, in words.
QString SaveBytes(const QString& path, std::string_view bytes);

class TBodyActions : public QObject {
  Q_OBJECT

 public:
  // `body` gives the body as it came (not as formatted for showing).
  TBodyActions(QMainWindow* window, QMenu* fileMenu, QMenu* viewMenu, TLineView* headers, TLineView* box,
               std::function<std::string_view()> body);

  QAction* SaveBodyAs() const { return saveBodyAs_; }
  QAction* WrapLines() const { return wrap_; }
  QAction* LineNumbers() const { return lineNumbers_; }
  QAction* GoToLine() const { return goToLine_; }
  // Asks for a file name (a dialog by default; tests give one).
  void SetPathChooser(std::function<QString()> choose) { choosePath_ = std::move(choose); }
  void SetLineChooser(std::function<long long(long long current, long long last)> choose) {
    chooseLine_ = std::move(choose);
  }

 private:
  void SaveBody();
  void AskLine();
  TLineView* FocusedBox() const;
  void ShowPosition();

  QMainWindow* window_;
  TLineView* headers_;
  TLineView* box_;
  std::function<std::string_view()> body_;
  std::function<QString()> choosePath_;
  std::function<long long(long long, long long)> chooseLine_;
  QAction* saveBodyAs_ = nullptr;
  QAction* wrap_ = nullptr;
  QAction* lineNumbers_ = nullptr;
  QAction* goToLine_ = nullptr;
  QLabel* position_ = nullptr;
};

}  // namespace halvorn
