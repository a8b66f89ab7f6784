#include "app/application.h"

#include <QMessageBox>

namespace halvorn {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Halvorn"));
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
