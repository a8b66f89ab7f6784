#include "app/application.h"

#include <malloc.h>
#include <QIcon>
#include <QMessageBox>
#include <QThread>

#include <stdexcept>

namespace halvorn {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // Blocks of a MiB and more get pages of their own, whatever was freed
  // before. Left to itself the allocator serves them from its heap once a
  // large block has been freed, and then a view's table that grows (the
  // tree's rows) is copied into fresh pages on the window's thread, where
  // pages of their own are moved by the kernel without a copy; freed, they
  // go back to the system at once.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  setApplicationName(QStringLiteral("Halvorn"));
  // Ties the windows to the installed desktop entry and its icon.
  setDesktopFileName(QStringLiteral("org.halvorn.Halvorn"));
  setWindowIcon(QIcon(QStringLiteral(":/images/globe.png")));
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    // Only the GUI thread may open a box: from another thread the message
    // goes there first.
    if (QThread::currentThread() == thread()) {
      ShowException(error);
    } else {
      QMetaObject::invokeMethod(
          this, [message = std::string(error.what())] { ShowException(std::runtime_error(message)); },
          Qt::QueuedConnection);
    }
  }
  return false;
}

void TApplication::ShowException(const std::exception& error) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Halvorn"), QString::fromUtf8(error.what()), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setObjectName(QStringLiteral("ExceptionMessage"));
  box.exec();
}

}  // namespace halvorn
