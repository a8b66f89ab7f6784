/*
 * Shows the entries of a THistoryBook as rows in a dock and turns the selection into actions on
 * them. The book's Changed signal leads to Rebuild, which makes the rows anew and ends in
 * ApplyFilter; while the panel is hidden only the title is updated, and stale_ has showEvent do
 * the rest later. Rows keep ids, not pointers, so each action looks its entries up in the store
 * again and passes over an id that is gone. What the panel cannot do itself, such as showing an
 * answer, sending a request or reporting a message, leaves it as a signal.
 */
#include "app/history/history_panel.h"

#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>

#include "app/history/compare_window.h"
#include "app/history/history_book.h"
#include "app/lineview/body_actions.h"
#include "app/lineview/memo_text.h"

namespace halvorn {

namespace {

// Both roles are stored on column 0. A valid kGroupRole is what marks a row as a group; single
// entries and the children of a group carry kIdRole alone.
constexpr int kIdRole = Qt::UserRole;
constexpr int kGroupRole = Qt::UserRole + 1;
// The order must match the header labels set in the constructor; kColumns is the count, not a
// column.
enum TColumn { kTime, kMethod, kUrl, kStatus, kSize, kDuration, kColumns };

// Below 1024 the exact bytes are shown, above that one decimal: 1536 gives "1.5 KiB" and 3145728
// gives "3.0 MiB".
QString SizeText(std::uint64_t bytes) {
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  if (bytes < (1u << 20)) return QStringLiteral("%1 KiB").arg(double(bytes) / 1024, 0, 'f', 1);
  return QStringLiteral("%1 MiB").arg(double(bytes) / (1 << 20), 0, 'f', 1);
}

// A negative time means there is none to show and leaves the cell empty. From one second on the
// unit changes: 850 gives "850 ms", 1530 gives "1.53 s".
QString DurationText(double ms) {
  if (ms < 0) return {};
  if (ms < 1000) return QStringLiteral("%1 ms").arg(ms, 0, 'f', 0);
  return QStringLiteral("%1 s").arg(ms / 1000, 0, 'f', 2);
}

QDateTime StartedAt(const THistoryEntry& e) {
  return QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(e.Exchange.Started.time_since_epoch()).count());
}

// Fills every column from one entry. Rebuild also uses it for a group's row and then overwrites
// the cells that speak for the whole group, so a column added here needs a look there too.
void FillRow(QTreeWidgetItem* item, const THistoryEntry& e) {
  const QDateTime at = StartedAt(e);
  item->setText(kTime, at.toString(QStringLiteral("HH:mm:ss")));
  item->setToolTip(kTime, at.toString(Qt::ISODate));
  item->setText(kMethod, BytesToQString(e.Exchange.Method));
  item->setText(kUrl, BytesToQString(e.Exchange.Url));
  item->setToolTip(kUrl, item->text(kUrl));
  std::string words;
  const std::uint32_t code = StatusCodeOf(e, &words);
  // Code 0 means no final status line came, so the cell shows a dash and its tooltip gives the
  // failure's text in place of the status words.
  item->setText(kStatus, code != 0 ? QString::number(code) : QStringLiteral("-"));
  item->setToolTip(kStatus, code != 0 ? BytesToQString(words) : BytesToQString(e.Exchange.Failure.Text));
  item->setText(kSize, SizeText(e.BodySize));
  if (!e.BodyKept) item->setToolTip(kSize, QStringLiteral("The body was not kept: its size (and hash) only"));
  item->setText(kDuration, DurationText(e.Exchange.Times.Total));
  item->setData(0, kIdRole, QVariant::fromValue<qulonglong>(e.Id));
}

}  // namespace

THistoryPanel::THistoryPanel(THistoryBook& book, QWidget* parent)
    : QDockWidget(QStringLiteral("History"), parent), book_(book) {
  setObjectName(QStringLiteral("HistoryDock"));
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(4);
  filter_ = new QLineEdit(body);
  filter_->setObjectName(QStringLiteral("HistoryFilter"));
  filter_->setPlaceholderText(QStringLiteral("Filter: method, URL, status"));
  filter_->setClearButtonEnabled(true);
  layout->addWidget(filter_);
  list_ = new QTreeWidget(body);
  list_->setObjectName(QStringLiteral("HistoryList"));
  list_->setColumnCount(kColumns);
  list_->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Method"), QStringLiteral("URL"),
                          QStringLiteral("Status"), QStringLiteral("Size"), QStringLiteral("Duration")});
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setRootIsDecorated(true);
  // Spares the view from measuring each row, which counts when the history is long.
  list_->setUniformRowHeights(true);
  list_->setTextElideMode(Qt::ElideMiddle);  // the end of a URL tells entries apart
  list_->setAllColumnsShowFocus(true);
  // The URL column takes the width the others leave; with the last section stretched as well,
  // Duration would compete with it for that room.
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(kUrl, QHeaderView::Stretch);
  for (int c : {kTime, kMethod, kStatus, kSize, kDuration})
    list_->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  // Room for the URL beside the narrow columns when the dock first opens.
  list_->setMinimumWidth(460);
  layout->addWidget(list_, 1);

  auto* buttons = new QHBoxLayout();
  // Makes a button, adds it to the row and returns it, so that the order of the calls below is the
  // order on the screen.
  const auto button = [&](const char* name, const QString& text, const QString& tip) {
    auto* b = new QToolButton(body);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(tip);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    buttons->addWidget(b);
    return b;
  };
  sendAgain_ = button("btnHistorySendAgain", QStringLiteral("Send A&gain"),
                      QStringLiteral("Send the selected request again (asks first unless the method is safe)"));
  compare_ = button("btnHistoryCompare", QStringLiteral("Co&mpare"),
                    QStringLiteral("Two selected entries side by side, or one with the answer before it for its URL"));
  delete_ = button("btnHistoryDelete", QStringLiteral("Delete"), QStringLiteral("Remove the selected entries"));
  clear_ = button("btnHistoryClear", QStringLiteral("Clear"), QStringLiteral("Remove every entry"));
  export_ = button("btnHistoryExport", QStringLiteral("HAR"), QStringLiteral("Export as HAR 1.2"));
  auto* exportMenu = new QMenu(export_);
  exportMenu->addAction(QStringLiteral("Export Selected as HAR..."), this, [this] { ExportHar(false); })
      ->setObjectName(QStringLiteral("HistoryExportSelected"));
  exportMenu->addAction(QStringLiteral("Export History as HAR..."), this, [this] { ExportHar(true); })
      ->setObjectName(QStringLiteral("HistoryExportAll"));
  export_->setMenu(exportMenu);
  export_->setPopupMode(QToolButton::InstantPopup);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  setWidget(body);

  // The default is a save dialog. It is a public member, so a caller can put its own function here
  // after construction.
  ChooseHarFile = [this](const QString& suggested) {
    return QFileDialog::getSaveFileName(this, QStringLiteral("Export as HAR"), suggested,
                                        QStringLiteral("HAR files (*.har);;All files (*)"));
  };
  connect(sendAgain_, &QToolButton::clicked, this, &THistoryPanel::SendAgainSelected);
  connect(compare_, &QToolButton::clicked, this, &THistoryPanel::CompareSelected);
  connect(delete_, &QToolButton::clicked, this, &THistoryPanel::DeleteSelected);
  connect(clear_, &QToolButton::clicked, this, &THistoryPanel::ClearAll);
  connect(filter_, &QLineEdit::textChanged, this, &THistoryPanel::ApplyFilter);
  connect(list_, &QTreeWidget::itemSelectionChanged, this, &THistoryPanel::Selected);
  // Every change of the book rebuilds the whole list; no row is updated in place.
  connect(&book_, &THistoryBook::Changed, this, &THistoryPanel::Rebuild);
  // The panel is not visible yet, so this call only sets the title and marks the list stale for
  // the first showEvent.
  Rebuild();
}

// The compare window has no parent to delete it. The QPointer is null if the window was never made
// or is already gone, and deleting null does nothing.
THistoryPanel::~THistoryPanel() { delete compareWindow_; }

void THistoryPanel::showEvent(QShowEvent* event) {
  // Qt already counts the widget as visible when this event arrives, so Rebuild fills the list now
  // instead of putting it off again.
  if (stale_) Rebuild();
  QDockWidget::showEvent(event);
}

void THistoryPanel::Rebuild() {
  // A hidden panel waits to be shown: a history read at the start fills
  // it after the window's first paint, not before.
  stale_ = !isVisible();
  setWindowTitle(QStringLiteral("History (%1)").arg(book_.Store().Entries().size()));
  if (stale_) return;
  // Clearing the list would otherwise report a changed selection and run Selected while the rows
  // are being replaced.
  const QSignalBlocker quiet(list_);
  list_->clear();
  // Newest first; a group's row sits where its last entry does.
  std::map<std::uint64_t, QTreeWidgetItem*> groups;
  QList<QTreeWidgetItem*> rows;
  const auto& entries = book_.Store().Entries();
  // Walks from the newest entry back. With entries 1, 2 and 3 of group 7, and 4, the rows come out
  // as 4, group 7, 1: the group's row is made when entry 3 is met, and entry 2 only joins it.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const THistoryEntry& e = *it;
    // Group 0 means the entry stands alone.
    if (e.Group == 0) {
      auto* item = new QTreeWidgetItem();
      FillRow(item, e);
      rows.append(item);
      continue;
    }
    // The map yields a null pointer for a group not met before, which is the sign to make its row.
    QTreeWidgetItem*& group = groups[e.Group];
    if (group == nullptr) {
      group = new QTreeWidgetItem();
      FillRow(group, e);
      // FillRow stored the entry's id, but a group's row stands for no single entry, so the id is
      // taken off and the group's number marks the row instead. The status stays that of the
      // group's newest entry.
      group->setData(0, kIdRole, QVariant());
      group->setData(0, kGroupRole, QVariant::fromValue<qulonglong>(e.Group));
      group->setText(kUrl, BytesToQString(e.GroupLabel));
      group->setText(kMethod, QString());
      rows.append(group);
    }
    auto* child = new QTreeWidgetItem();
    FillRow(child, e);
    // The walk goes backwards, so putting each child in front leaves the children oldest first.
    group->insertChild(0, child);
    // The group's row tells when it began and how long it took in all.
    group->setText(kTime, child->text(kTime));
    group->setToolTip(kTime, child->toolTip(kTime));
  }
  for (auto& [id, group] : groups) {
    // Entries without a time hold a negative one and must not shorten the sum: 120, -1 and 80 make
    // 200 ms.
    double total = 0;
    for (int i = 0; i < group->childCount(); ++i)
      if (const THistoryEntry* e = book_.Store().Find(group->child(i)->data(0, kIdRole).toULongLong()))
        total += std::max(0.0, e->Exchange.Times.Total);
    group->setText(kDuration, DurationText(total));
    group->setText(kSize, QStringLiteral("%1 steps").arg(group->childCount()));
  }
  list_->addTopLevelItems(rows);
  // New rows start out visible, so the filter text still in the field has to be applied again.
  ApplyFilter();
}

// Hides rows and removes none. A group whose own row matches shows all of its children; otherwise
// it shows only those that match, and it is hidden when none does. Typing "404" thus leaves a walk
// visible with just the steps that gave that status.
void THistoryPanel::ApplyFilter() {
  const QString needle = filter_->text().trimmed();
  const auto matches = [&](const QTreeWidgetItem* item) {
    if (needle.isEmpty()) return true;
    for (int c : {kMethod, kUrl, kStatus})
      if (item->text(c).contains(needle, Qt::CaseInsensitive)) return true;
    return false;
  };
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* top = list_->topLevelItem(i);
    const bool own = matches(top);
    bool any = own;
    for (int j = 0; j < top->childCount(); ++j) {
      const bool child = own || matches(top->child(j));
      top->child(j)->setHidden(!child);
      any = any || child;
    }
    top->setHidden(!any);
  }
}

// Gives a group's ids in ascending order, or the one id of a plain row. The result is never empty,
// since Rebuild makes a group's row only together with a child; CompareSelected relies on that
// when it takes the last id.
std::vector<std::uint64_t> THistoryPanel::IdsOf(const QTreeWidgetItem* item) const {
  std::vector<std::uint64_t> ids;
  if (item->data(0, kGroupRole).isValid()) {
    for (int i = item->childCount() - 1; i >= 0; --i) ids.push_back(item->child(i)->data(0, kIdRole).toULongLong());
    std::reverse(ids.begin(), ids.end());
    std::sort(ids.begin(), ids.end());
  } else {
    ids.push_back(item->data(0, kIdRole).toULongLong());
  }
  return ids;
}

std::vector<std::uint64_t> THistoryPanel::SelectedIds() const {
  std::vector<std::uint64_t> ids;
  for (const QTreeWidgetItem* item : list_->selectedItems()) {
    const std::vector<std::uint64_t> own = IdsOf(item);
    ids.insert(ids.end(), own.begin(), own.end());
  }
  std::sort(ids.begin(), ids.end());
  // A group and one of its children can be selected together, which names the child twice: group
  // 4, 5 with child 5 gives 4, 5, 5 and is cut to 4, 5. The sort before is needed, as unique drops
  // only neighbours.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// With none or several rows selected nothing is emitted, so what was shown last stays. A single
// group's row is shown as all of its entries, yet it cannot be sent again as one request.
void THistoryPanel::Selected() {
  const QList<QTreeWidgetItem*> items = list_->selectedItems();
  const bool one = items.size() == 1;
  sendAgain_->setEnabled(one && !items.front()->data(0, kGroupRole).isValid());
  if (one) emit ShowEntries(IdsOf(items.front()));
}

void THistoryPanel::SendAgainSelected() {
  const QList<QTreeWidgetItem*> items = list_->selectedItems();
  // Checked here too, because this method is public and can be called without the button being
  // enabled.
  if (items.size() != 1 || items.front()->data(0, kGroupRole).isValid()) {
    emit Message(QStringLiteral("Select one exchange to send again."));
    return;
  }
  const THistoryEntry* e = book_.Store().Find(items.front()->data(0, kIdRole).toULongLong());
  if (e == nullptr) return;
  if (!IsSafeMethod(e->Exchange.Method)) {
    const QString method = BytesToQString(e->Exchange.Method);
    // Method and URL go in with one call of arg: in two calls, an escape such as %20 in the URL
    // could be taken for a place marker.
    const auto answer = QMessageBox::question(
        this, QStringLiteral("Send Again"),
        QStringLiteral("Send %1 %2 again?\n\n%1 is not a safe method: it may change what the server holds.")
            .arg(method, BytesToQString(e->Exchange.Url)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
  }
  emit SendAgain(e->Id);
}

TCompareWindow* THistoryPanel::CompareWindow() const { return compareWindow_; }

void THistoryPanel::CloseCompare() {
  if (compareWindow_ != nullptr) compareWindow_->close();
}

void THistoryPanel::CompareSelected() {
  // Two rows: the older on the left. One: it and the answer before it for
  // the same method and URL. None: the newest answer and the one before it.
  std::vector<const THistoryEntry*> chosen;
  // A group's row is compared by its last entry, the highest of its ids.
  for (const QTreeWidgetItem* item : list_->selectedItems())
    if (const THistoryEntry* e = book_.Store().Find(IdsOf(item).back())) chosen.push_back(e);
  std::sort(chosen.begin(), chosen.end(), [](auto* a, auto* b) { return a->Id < b->Id; });
  const auto& entries = book_.Store().Entries();
  if (chosen.size() <= 1) {
    const THistoryEntry* newer = chosen.empty() ? (entries.empty() ? nullptr : &entries.back()) : chosen.front();
    const THistoryEntry* older = nullptr;
    if (newer != nullptr)
      for (const THistoryEntry& e : entries) {
        if (e.Id >= newer->Id) break;
        if (e.Exchange.Url == newer->Exchange.Url && e.Exchange.Method == newer->Exchange.Method) older = &e;
      }
    if (older == nullptr) {
      emit Message(QStringLiteral("No earlier answer for this URL: select two entries to compare."));
      return;
    }
    chosen = {older, newer};
  }
  // Reached with three or more rows selected; one row or none has been made into a pair above or
  // has returned.
  if (chosen.size() != 2) {
    emit Message(QStringLiteral("Select two entries to compare."));
    return;
  }
  // A window of its own, as Exchange Details is; it goes with the panel.
  if (compareWindow_ == nullptr) compareWindow_ = new TCompareWindow(nullptr);
  compareWindow_->Show(*chosen[0], *chosen[1]);
  compareWindow_->show();
  compareWindow_->raise();
}

void THistoryPanel::DeleteSelected() {
  // The ids are copied out of the rows first, because a Changed from the book clears the rows they
  // came from.
  const std::vector<std::uint64_t> ids = SelectedIds();
  if (ids.empty()) return;
  book_.Remove(ids);
  emit Message(QStringLiteral("%1 removed from the history.")
                   .arg(ids.size() == 1 ? QStringLiteral("One entry") : QStringLiteral("%1 entries").arg(ids.size())));
}

void THistoryPanel::ClearAll() {
  if (book_.Store().Entries().empty()) return;
  const auto answer =
      QMessageBox::question(this, QStringLiteral("Clear History"),
                            QStringLiteral("Remove all %1 entries of the history?").arg(book_.Store().Entries().size()),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer != QMessageBox::Yes) return;
  book_.Clear();
  emit Message(QStringLiteral("The history is empty."));
}

void THistoryPanel::ExportHar(bool all) {
  std::vector<const THistoryEntry*> entries;
  if (all) {
    for (const THistoryEntry& e : book_.Store().Entries()) entries.push_back(&e);
  } else {
    for (std::uint64_t id : SelectedIds())
      if (const THistoryEntry* e = book_.Store().Find(id)) entries.push_back(e);
  }
  if (entries.empty()) {
    emit Message(all ? QStringLiteral("The history is empty.") : QStringLiteral("Select the entries to export first."));
    return;
  }
  // A cancelled dialog and an unset function both come out as an empty name, which ends the export
  // without a message.
  const QString file = ChooseHarFile ? ChooseHarFile(QStringLiteral("halvorn.har")) : QString();
  if (file.isEmpty()) return;
  // SaveBytes answers with words when it fails and with an empty string when the file is written.
  if (const QString problem = SaveBytes(file, HarOfEntries(entries)); !problem.isEmpty()) {
    emit Message(problem);
    return;
  }
  emit Message(QStringLiteral("%1 written as HAR to %2")
                   .arg(entries.size() == 1 ? QStringLiteral("One exchange")
                                            : QStringLiteral("%1 exchanges").arg(entries.size()),
                        file));
}

}  // namespace halvorn
