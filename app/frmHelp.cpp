/*
 * Shows a local help page and sorts its links by target: local files load in the same browser,
 * other addresses go to the desktop. Open() puts a message in place of the page when the file is
 * missing, and brings the window forward either way.
 */
#include "app/frmHelp.h"

#include <QKeyEvent>

#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace halvorn {

THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window), browser_(new QTextBrowser(this)) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("Halvorn Help"));
  browser_->setObjectName(QStringLiteral("HelpBrowser"));
  // With this off the browser loads no clicked link by itself and just emits anchorClicked, which
  // lets FollowLink choose.
  browser_->setOpenLinks(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  resize(640, 600);
  connect(browser_, &QTextBrowser::anchorClicked, this, &THelpWindow::FollowLink);
  auto* close = new QShortcut(QKeySequence::Close, this);
  connect(close, &QShortcut::activated, this, &QWidget::close);
}

void THelpWindow::Open(const QUrl& file) {
  if (QFileInfo::exists(file.toLocalFile())) {
    browser_->setSource(file);
  } else {
    browser_->setPlainText(QStringLiteral("The help file %1 could not be found.").arg(file.toLocalFile()));
  }
  show();
  raise();
  activateWindow();
}

void THelpWindow::FollowLink(const QUrl& link) {
  // Links may be relative: on the page /opt/help.html, "#keys" resolves to that same file with the
  // fragment added, so it is local and stays in this window.
  const QUrl target = browser_->source().resolved(link);
  if (target.isLocalFile()) {
    browser_->setSource(target);
    return;
  }
  if (!QDesktopServices::openUrl(target)) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Halvorn Help"),
                    QStringLiteral("No web browser could be started for %1.").arg(target.toString()), QMessageBox::Ok,
                    this);
    box.setObjectName(QStringLiteral("HelpBrowserError"));
    box.exec();
  }
}

void THelpWindow::keyPressEvent(QKeyEvent* event) {
  // The browser leaves Esc to its window, which it closes.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  // Esc with a modifier held also ends up here.
  QWidget::keyPressEvent(event);
}

}  // namespace halvorn
