#pragma once
// The window's shortcuts reach it from its text fields. A line edit takes
// some Ctrl keys for itself on some platforms only (under X11 Ctrl+E moves
// to the end of the line), and the window's command on that key would then
// do nothing while the field has the focus. A watched field keeps the keys
// it edits with (copy, paste, undo, ...) and yields every other Ctrl key
// that one of the window's commands uses.
#include <QObject>
#include <QWidget>

namespace halvorn {

class TWindowKeysFirst : public QObject {
 public:
  explicit TWindowKeysFirst(QWidget* window);  // a child of the window
  void Watch(QWidget* field);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
};

}  // namespace halvorn
