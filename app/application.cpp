#include "app/application.h"

#include <QIcon>
#include <QMessageBox>

namespace halvorn {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Halvorn"));
  // Ties the windows to the installed desktop entry and its icon.
  setDesktopFileName(QStringLiteral("org.halvorn.Halvorn"));
  setWindowIcon(QIcon(QStringLiteral(":/images/globe.png")));
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowException(error);
  }
  return false;
}

void TApplication::ShowException(const std::exception& error) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Halvorn"), QString::fromUtf8(error.what()),
                  QMessageBox::Ok, QApplication::activeWindow());
  box.setObjectName(QStringLiteral("ExceptionMessage"));
  box.exec();
}

}  // namespace halvorn
