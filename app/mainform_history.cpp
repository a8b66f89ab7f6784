// The main window's side of the history: the dock beside the response, its
// entry in the View menu, an entry shown as if just run, and Send Again.
#include <QAction>
#include <QMenu>
#include <QStatusBar>

#include <algorithm>
#include <memory>

#include "app/checkflow/status_text.h"
#include "app/details/formatted_view.h"
#include "app/frmMainForm.h"
#include "app/history/history_book.h"
#include "app/history/history_panel.h"
#include "app/lineview/memo_text.h"
#include "app/memory/settings_store.h"
#include "format/content_type.h"
#include "http/credential_mask.h"
#include "ui_frmMainForm.h"

namespace halvorn {

// The book comes first because the panel takes a reference to it. The dock's own toggle action
// serves as the menu entry, so its check mark follows the dock however it is opened or closed. A
// second call would build a second book, dock and menu entry.
void TMainForm::SetUpHistory() {
  history_ = new THistoryBook(THistoryBook::HistoryFile(), TSettingsStore::Shared().HistoryOnDisk(), this);
  historyPanel_ = new THistoryPanel(*history_, this);
  addDockWidget(Qt::RightDockWidgetArea, historyPanel_);
  historyPanel_->hide();
  QAction* toggle = historyPanel_->toggleViewAction();
  toggle->setObjectName(QStringLiteral("ViewHistory"));
  toggle->setText(QStringLiteral("&History"));
  toggle->setShortcut(QKeySequence(QStringLiteral("Ctrl+H")));
  ui->MenuView->addAction(toggle);
  // The first opening gives the list room for its URLs; later ones keep the user's width.
  auto sized = std::make_shared<bool>(false);
  // The flag outlives this function with the handler, and the shared pointer lets the handler set
  // it although its captures are const.
  connect(toggle, &QAction::toggled, this, [this, sized](bool on) {
    if (!on || *sized) return;
    *sized = true;
    // Two fifths of the window, but at least 520 pixels: a width of 1600 gives 640, a width of
    // 1000 gives 520 rather than 400.
    resizeDocks({historyPanel_}, {std::max(520, width() * 2 / 5)}, Qt::Horizontal);
  });
  connect(historyPanel_, &THistoryPanel::ShowEntries, this, &TMainForm::ShowHistoryEntries);
  connect(historyPanel_, &THistoryPanel::SendAgain, this, &TMainForm::SendAgain);
  const auto say = [this](const QString& words) { ui->StatusBar1->showMessage(words); };
  connect(historyPanel_, &THistoryPanel::Message, this, say);
  connect(history_, &THistoryBook::Problem, this, say);
  connect(history_, &THistoryBook::Loaded, this, [this, say] {
    if (!history_->LoadProblem().isEmpty()) say(history_->LoadProblem());
  });
}

// Every entry found adds its exchange to the details, but status, content type, head and body come
// from the last id alone. Earlier ids no longer in the store are skipped; a missing last one ends
// the call before anything on screen is cleared.
void TMainForm::ShowHistoryEntries(const std::vector<std::uint64_t>& ids) {
  if (busy_ || ids.empty()) return;
  const THistoryEntry* last = History().Store().Find(ids.back());
  if (last == nullptr) return;
  ClearResults();
  last_ = std::make_shared<TCheckDetails>();
  for (std::uint64_t id : ids)
    if (const THistoryEntry* e = History().Store().Find(id)) last_->Exchanges.push_back(e->Exchange);
  std::string statusText;
  // Fills statusText as well, so it has to run before ShowResultBytes.
  last_->StatusCode = StatusCodeOf(*last, &statusText);
  last_->ContentType = ContentTypeOf(last->Exchange.ResponseHead);
  ShowResultBytes(last_->StatusCode, statusText, last->Exchange.ResponseHead, last->Body);
  // Both values go in with one arg call and the body remark is formatted apart, so an escape such
  // as %20 in the URL is not taken for a place marker.
  QString words = QStringLiteral("From the history: %1 %2")
                      .arg(BytesToQString(last->Exchange.Method), BytesToQString(last->Exchange.Url));
  // A response that had no body has size 0 and gets no remark.
  if (!last->BodyKept && last->BodySize > 0)
    words += QStringLiteral(" (the body, %1 bytes, was not kept%2)")
                 .arg(last->BodySize)
                 .arg(last->BodySha256.empty() ? QString()
                                               : QStringLiteral("; SHA-256 ") + BytesToQString(last->BodySha256));
  ui->StatusBar1->showMessage(words);
  ShowBodyView();
  if (details_) details_->Show(*last_, RawBody());
}

// The stored exchange supplies the request, Prepare supplies the credentials and the rest of the
// check, and RunPrepared sends it. Each early return leaves the URL field and the credential
// members as they were.
void TMainForm::SendAgain(std::uint64_t id) {
  if (busy_) return;
  const THistoryEntry* entry = History().Store().Find(id);
  if (entry == nullptr) return;
  TRequestAgain again = RequestAgain(entry->Exchange);
  if (!again.Error.empty()) {
    ui->StatusBar1->showMessage(QString::fromStdString(again.Error));
    return;
  }
  // Credentials were never kept: they are asked for as for a new check.
  TPreparedCheck check = controller_->Prepare({again.Request.Url, 0, again.Authorized, false});
  if (!check.Request) {
    if (!check.Status.empty()) ui->StatusBar1->showMessage(QString::fromStdString(check.Status));
    return;
  }
  // Replaces the request Prepare made from the URL alone with the one rebuilt from the history.
  check.Request = std::move(again.Request);
  check.QueryIndex = static_cast<std::uint16_t>(ui->ComboBox1->currentIndex());  // the form's query stays
  if (!again.Notice.empty()) check.Notice = again.Notice + (check.Notice.empty() ? "" : " " + check.Notice);
  // The field says where the request goes, as after the editor.
  ui->lblEditURL->setText(BytesToQString(UrlWithoutPassword(entry->Exchange.Url)));
  keyringNoticeDue_ = check.KeyringMissing;
  credentialNotice_ = QString::fromStdString(check.Notice);
  credentials_ = check.Credentials;
  RunPrepared(check);
}

}  // namespace halvorn
