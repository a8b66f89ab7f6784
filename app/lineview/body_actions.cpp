/*
 * Wires menu actions to a pair of line views and carries them out. The constructor builds the
 * actions, hooks them to the views and installs default dialogs as replaceable callbacks. Saving
 * runs from the path callback through the body callback into SaveBytes, whose returned text
 * decides between a warning and a success message. Going to a line and showing the cursor's place
 * both work on the view that FocusedBox picks at that moment.
 */
#include "app/lineview/body_actions.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QStatusBar>

#include "app/lineview/line_view.h"

namespace halvorn {

QString SaveBytes(const QString& path, std::string_view bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return QObject::tr("%1 could not be opened for writing: %2").arg(path, file.errorString());
  // Written in pieces: QIODevice takes a 64-bit length, but a short write
  // must be caught wherever it falls.
  constexpr std::size_t kPiece = 64u << 20;
  // An empty body skips the loop, and the commit below still leaves an empty file at the path.
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    // The last piece is whatever remains: 150 MiB goes out as 64, 64 and 22 MiB.
    const auto piece = static_cast<qint64>(std::min(kPiece, bytes.size() - at));
    if (file.write(bytes.data() + at, piece) != piece) {
      file.cancelWriting();
      return QObject::tr("%1 could not be written: %2").arg(path, file.errorString());
    }
  }
  // QSaveFile writes to a temporary file, and only this call puts it in place of the target, so a
  // save has not succeeded until it returns true.
  if (!file.commit()) return QObject::tr("%1 could not be written: %2").arg(path, file.errorString());
  return {};
}

TBodyActions::TBodyActions(QMainWindow* window, QMenu* fileMenu, QMenu* viewMenu, TLineView* headers, TLineView* box,
                           std::function<std::string_view()> body)
    : QObject(window), window_(window), headers_(headers), box_(box), body_(std::move(body)) {
  // A cancelled dialog gives an empty path, which SaveBody takes as no save.
  choosePath_ = [this] { return QFileDialog::getSaveFileName(window_, tr("Save Body As")); };
  chooseLine_ = [this](long long current, long long last) -> long long {
    bool ok = false;
    const int line =
        QInputDialog::getInt(window_, tr("Go to Line"), tr("Line (1 to %1):").arg(last), static_cast<int>(current), 1,
                             static_cast<int>(std::min<long long>(last, INT32_MAX)), 1, &ok);
    // Lines count from 1 here, which leaves 0 free to mean cancelled; AskLine stops on it.
    return ok ? line : 0;
  };

  saveBodyAs_ = new QAction(tr("Save &Body As..."), this);
  saveBodyAs_->setObjectName(QStringLiteral("SaveBodyAs"));
  saveBodyAs_->setShortcut(QKeySequence::Save);
  connect(saveBodyAs_, &QAction::triggered, this, &TBodyActions::SaveBody);
  // Before Exit, which stays last.
  fileMenu->insertAction(fileMenu->actions().value(0), saveBodyAs_);
  // With an empty menu, value(0) was null and the action was simply appended, so there is nothing
  // to set apart. With Exit alone the menu becomes Save Body As, separator, Exit.
  if (fileMenu->actions().size() > 1) fileMenu->insertSeparator(fileMenu->actions().value(1));
  headers_->AddContextAction(saveBodyAs_);
  box_->AddContextAction(saveBodyAs_);

  viewMenu->addSeparator();
  // A switch for both boxes at once.
  const auto toggle = [viewMenu](const QString& text, const char* name) {
    QAction* action = viewMenu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    action->setCheckable(true);
    return action;
  };
  wrap_ = toggle(tr("&Wrap Lines"), "WrapLines");
  // The signal fires on setChecked from code as well as on a click, so checking the action is
  // enough to switch both views. Nothing is sent to them before the first change.
  connect(wrap_, &QAction::toggled, this, [this](bool on) {
    headers_->SetWrap(on);
    box_->SetWrap(on);
  });
  lineNumbers_ = toggle(tr("Line &Numbers"), "LineNumbers");
  connect(lineNumbers_, &QAction::toggled, this, [this](bool on) {
    headers_->SetLineNumbers(on);
    box_->SetLineNumbers(on);
  });
  goToLine_ = viewMenu->addAction(tr("&Go to Line..."));
  goToLine_->setObjectName(QStringLiteral("GoToLine"));
  goToLine_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  connect(goToLine_, &QAction::triggered, this, &TBodyActions::AskLine);

  position_ = new QLabel(window_);
  position_->setObjectName(QStringLiteral("lblPosition"));
  // The text's width never widens the window: that would lay a wrapped body
  // out again on every move of the cursor.
  position_->setMinimumWidth(1);
  // The status bar takes ownership of the label. As a permanent widget it stays visible while
  // showMessage displays a save result.
  window_->statusBar()->addPermanentWidget(position_);
  for (TLineView* view : {headers_, box_})
    connect(view, &TLineView::selectionChanged, this, &TBodyActions::ShowPosition);
  // Focus can move without any selection changing, and the label must then switch to the other
  // view's position.
  connect(qApp, &QApplication::focusChanged, this, &TBodyActions::ShowPosition);
}

// Focus on a child widget inside the headers view counts as that view. With no focus, or focus
// anywhere else in the window, the answer is box_.
TLineView* TBodyActions::FocusedBox() const {
  QWidget* focus = window_->focusWidget();
  return focus != nullptr && (focus == headers_ || headers_->isAncestorOf(focus)) ? headers_ : box_;
}

void TBodyActions::ShowPosition() { position_->setText(FocusedBox()->PositionText()); }

void TBodyActions::SaveBody() {
  const QString path = choosePath_();
  if (path.isEmpty()) return;
  // Fetched after the path is chosen, so what is saved is the body as it stands then. The view
  // owns nothing: the bytes behind it must stay alive until the message below has read their size.
  const std::string_view bytes = body_();
  const QString failure = SaveBytes(path, bytes);
  if (!failure.isEmpty()) {
    window_->statusBar()->showMessage(failure);
    QMessageBox::warning(window_, tr("Save Body As"), failure);
    return;
  }
  // The path is filled in last, so a %1 or %2 within a file name is not taken for a placeholder.
  window_->statusBar()->showMessage(
      tr("The body (%1 bytes) was saved to %2.").arg(static_cast<qulonglong>(bytes.size())).arg(path));
}

void TBodyActions::AskLine() {
  TLineView* box = FocusedBox();
  const long long line =
      chooseLine_(static_cast<long long>(box->LineOf(box->Cursor())) + 1, static_cast<long long>(box->LineCount()));
  if (line <= 0) return;
  box->GoToLine(static_cast<std::size_t>(line));
  box->setFocus(Qt::ShortcutFocusReason);
}

}  // namespace halvorn
