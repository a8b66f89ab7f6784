#pragma once
// The application object. Whatever an action lets through ends here: the
// message is shown in a message box and the program keeps running.
#include <QApplication>
#include <exception>

namespace halvorn {

class TApplication : public QApplication {
  Q_OBJECT
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;

  // Shows the exception's message in a message box with one OK button.
  static void ShowException(const std::exception& error);
};

// Runs a handler and hands what it throws to the application's exception
// handling, so that no exception has to unwind through the toolkit's frames.
template <typename Handler>
void RunGuarded(Handler&& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    TApplication::ShowException(error);
  }
}

}  // namespace halvorn
