/*
 * Builds the Check Server window and shows a run in it. StartCheck hands the fields to the run
 * object, then empties the list and lays out one row a group; AddResult hangs each result under
 * its group as it comes, and ShowFinished gives the outcome and frees the controls. A result's row
 * keeps only its index in the run's results, through which ShowSelected finds the exchanges for
 * the details pane. Row pointers in groups_ belong to the tree, so both must be cleared together.
 * Slots run on the GUI thread, as the run object delivers its signals there.
 */
#include "app/checkserver/frmCheckServer.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/details/frmExchangeDetails.h"
#include "app/details/verdict_icon.h"
#include "app/lineview/memo_text.h"
#include "app/memory/credential_store.h"
#include "discovery/multistatus_reader.h"
#include "format/content_type.h"
#include "format/report_pieces.h"
#include "http/credential_mask.h"

namespace halvorn {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString CountsText(const TCheckCounts& c) {
  return QStringLiteral("%1 ok, %2 warning(s), %3 failure(s), %4 n/a")
      .arg(c.Ok)
      .arg(c.Warning)
      .arg(c.Failure)
      .arg(c.NotApplicable);
}

// The worst level a group holds; none while it holds nothing.
std::optional<TVerdictLevel> WorstOf(const TCheckCounts& c) {
  // Read from the worst down: 40 ok and 1 warning give Warning, and not applicable shows only when
  // the group holds nothing else.
  if (c.Failure > 0) return TVerdictLevel::Failure;
  if (c.Warning > 0) return TVerdictLevel::Warning;
  if (c.Ok > 0) return TVerdictLevel::Ok;
  if (c.NotApplicable > 0) return TVerdictLevel::NotApplicable;
  return std::nullopt;
}

std::string_view SendsOf(std::string_view id) {
  for (const TCheckInfo& check : CheckCatalogue())
    if (check.Id == id) return check.Sends;
  // An id the catalogue lacks gives an empty tooltip.
  return {};
}

// Kept on column 0 of each row, where ShowSelected reads it.
constexpr int kResultRole = Qt::UserRole;  // the result's index in the run's results; -1 for a group

}  // namespace

TCheckServerWindow::TCheckServerWindow(QWidget* owner)
    : QWidget(owner, Qt::Window), run_(TCredentialStore::Shared(), this) {
  setObjectName(QStringLiteral("CheckServerWindow"));
  setWindowTitle(QStringLiteral("Check Server"));
  resize(980, 820);

  url_ = new QLineEdit(this);
  url_->setObjectName(QStringLiteral("checkServerURL"));
  url_->setPlaceholderText(QStringLiteral("https://example.org/dav/"));
  user_ = new QLineEdit(this);
  user_->setObjectName(QStringLiteral("checkServerUsername"));
  user_->setPlaceholderText(QStringLiteral("the login remembered for this origin, if any"));
  password_ = new QLineEdit(this);
  password_->setObjectName(QStringLiteral("checkServerPassword"));
  password_->setEchoMode(QLineEdit::Password);
  write_ = new QCheckBox(QStringLiteral("&Include the checks that write"), this);
  write_->setObjectName(QStringLiteral("checkServerWrite"));
  auto* writeNote = new QLabel(
      QStringLiteral("They create a collection halvorn-check-<random hex>/ under the URL, write only inside it and "
                     "remove it at the end. A client syncing that collection at the time may briefly see it. "
                     "Asked for on every run."),
      this);
  writeNote->setObjectName(QStringLiteral("checkServerWriteNote"));
  writeNote->setWordWrap(true);
  scratchIn_ = new QLineEdit(this);
  scratchIn_->setObjectName(QStringLiteral("editScratchIn"));
  scratchIn_->setPlaceholderText(QStringLiteral("a collection to write in when the server will not make one"));
  scratchIn_->setToolTip(
      QStringLiteral("Address books and calendars of yours, separated by spaces, for the writes when the server "
                     "refuses to make a collection: only resources the run names are written there, each deleted "
                     "with If-Match at the end."));
  scratchIn_->setEnabled(false);
  // The collection field follows the tick box, also when showEvent or ShowFinished unticks it in
  // code.
  connect(write_, &QCheckBox::toggled, scratchIn_, &QWidget::setEnabled);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("&URL:"), url_);
  form->addRow(QStringLiteral("User &name:"), user_);
  form->addRow(QStringLiteral("Pass&word:"), password_);
  form->addRow(write_);
  form->addRow(writeNote);
  form->addRow(QStringLiteral("Co&llection for writes:"), scratchIn_);

  start_ = new QPushButton(QStringLiteral("St&art"), this);
  start_->setObjectName(QStringLiteral("btnCheckServerStart"));
  start_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("btnCheckServerCancel"));
  cancel_->setEnabled(false);
  save_ = new QPushButton(QStringLiteral("Sa&ve Report..."), this);
  save_->setObjectName(QStringLiteral("btnCheckServerSave"));
  save_->setEnabled(false);
  progress_ = new QLabel(this);
  progress_->setObjectName(QStringLiteral("checkServerProgress"));
  // Ignored lets a long refusal or file path be cut off rather than widen the window.
  progress_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  progress_->setMinimumWidth(1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(start_);
  buttons->addWidget(cancel_);
  buttons->addWidget(progress_, 1);
  buttons->addWidget(save_);

  outcome_ = new QLabel(this);
  outcome_->setObjectName(QStringLiteral("checkServerOutcome"));
  outcome_->setWordWrap(true);
  outcome_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  outcome_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  outcome_->setMinimumWidth(1);
  outcome_->hide();

  checks_ = new QTreeWidget(this);
  checks_->setObjectName(QStringLiteral("checkServerChecks"));
  checks_->setHeaderLabels(
      {QStringLiteral("Check"), QStringLiteral("Target"), QStringLiteral("Verdict"), QStringLiteral("Rule")});
  checks_->header()->setSectionResizeMode(QHeaderView::Interactive);
  checks_->setColumnWidth(0, 280);
  checks_->setColumnWidth(1, 200);
  checks_->setColumnWidth(2, 300);
  // The tree need not measure every row, which counts when a run adds many; it holds as long as
  // rows stay one line high.
  checks_->setUniformRowHeights(true);

  // Exchange Details, as a part of this window: the selected check's exchanges.
  details_ = new TExchangeDetails(this);
  // The details are a dialog elsewhere; with the Widget flag it lies inside the splitter instead
  // of opening as a window of its own.
  details_->setWindowFlags(Qt::Widget);
  details_->setObjectName(QStringLiteral("checkServerDetails"));
  // Its Close button would close a pane of this window, so it is hidden.
  for (QDialogButtonBox* box : details_->findChildren<QDialogButtonBox*>())
    if (QPushButton* close = box->button(QDialogButtonBox::Close)) close->hide();
  connect(details_, &QDialog::finished, details_, &QWidget::show);  // a key that closes a dialog must not empty this

  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(checks_);
  split->addWidget(details_);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  split->setSizes({480, 320});  // the checks first: the list is what a run is read from

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  layout->addWidget(outcome_);
  layout->addWidget(split, 1);

  // SaveReport asks for the file through this member instead of calling the dialog itself. An
  // empty path means the user cancelled.
  ChooseReportFile = [this](TCheckReportFormat& format) {
    const QStringList types{QStringLiteral("Text (*.txt)"), QStringLiteral("JSON (*.json)"),
                            QStringLiteral("JUnit XML (*.xml)")};
    QString chosen = types.front();
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save Report"), QStringLiteral("check-server.txt"),
                                     types.join(QStringLiteral(";;")), &chosen);
    // The dialog reports the chosen type as its filter text, so that is matched against the list;
    // whatever is neither JSON nor JUnit counts as text.
    format = chosen == types[1]   ? TCheckReportFormat::Json
             : chosen == types[2] ? TCheckReportFormat::JUnit
                                  : TCheckReportFormat::Text;
    return path;
  };
  connect(start_, &QPushButton::clicked, this, &TCheckServerWindow::StartCheck);
  // Enter in a field starts a run even while the Start button is disabled, which is why StartCheck
  // tests Running() itself.
  for (QLineEdit* field : {url_, user_, password_, scratchIn_})
    connect(field, &QLineEdit::returnPressed, this, &TCheckServerWindow::StartCheck);
  connect(cancel_, &QPushButton::clicked, this, &TCheckServerWindow::CancelCheck);
  connect(save_, &QPushButton::clicked, this, &TCheckServerWindow::SaveReport);
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(esc, &QShortcut::activated, this, [this] {
    // During a run Escape cancels and leaves the window open to show the outcome; once the run has
    // ended, it closes the window.
    if (run_.Running())
      CancelCheck();
    else
      close();
  });
  connect(checks_, &QTreeWidget::currentItemChanged, this, &TCheckServerWindow::ShowSelected);
  connect(&run_, &TCheckServerRun::ResultDone, this, &TCheckServerWindow::AddResult);
  connect(&run_, &TCheckServerRun::Finished, this, &TCheckServerWindow::ShowFinished);
}

void TCheckServerWindow::SetUrl(const QString& url) { url_->setText(url); }

void TCheckServerWindow::showEvent(QShowEvent* event) {
  // Writing is asked for on every run: an opening never finds it ticked (a
  // window brought back from the task bar is no opening).
  if (!event->spontaneous() && !run_.Running()) {
    write_->setChecked(false);
    scratchIn_->clear();
  }
  QWidget::showEvent(event);
}

QTreeWidgetItem* TCheckServerWindow::GroupItem(const std::string& group) {
  // A reference into the map: a group not seen before gets a null entry here, and the assignment
  // below fills that same entry.
  QTreeWidgetItem*& item = groups_[group];
  if (item == nullptr) {
    item = new QTreeWidgetItem(checks_, {Q(group)});
    // Marks the row as a group, so that selecting it shows no exchanges.
    item->setData(0, kResultRole, -1);
    ShowGroupCounts(item, group);
  }
  return item;
}

void TCheckServerWindow::ShowGroupCounts(QTreeWidgetItem* item, const std::string& group) {
  // Counted anew from the run's results, so the row cannot drift from them; a group with none gets
  // zeros and no icon.
  const TCheckCounts counts = run_.GroupCounts(group);
  item->setText(2, CountsText(counts));
  const std::optional<TVerdictLevel> worst = WorstOf(counts);
  item->setIcon(0, worst ? VerdictIcon(style(), *worst) : QIcon());
}

void TCheckServerWindow::StartCheck() {
  if (run_.Running()) return;
  const bool write = write_->isChecked();
  const QString refused =
      run_.Start({url_->text(), user_->text(), password_->text(), write, timeout_, scratchIn_->text()});
  // Nothing was started: the list, the outcome and the last report stay as they were, and only the
  // progress line tells why.
  if (!refused.isEmpty()) {
    progress_->setText(refused);
    url_->setFocus();
    return;
  }
  // The login the run took (remembered for the origin, or the URL's) shows where it went.
  user_->setText(run_.Input().Username);
  password_->setText(run_.Input().Password);
  // Results arrive as queued calls, so none can slip in between Start and this clearing, however
  // fast the first check is.
  checks_->clear();
  // clear() has just deleted the items these pointers name; a kept entry would make GroupItem
  // return a dead one.
  groups_.clear();
  // All groups get their row now, so their order is that of CheckGroups and not of the first
  // results.
  for (const std::string& group : CheckGroups()) GroupItem(group);
  details_->Show({}, {});
  outcome_->clear();
  outcome_->hide();
  start_->setEnabled(false);
  write_->setEnabled(false);
  scratchIn_->setEnabled(false);
  save_->setEnabled(false);
  cancel_->setEnabled(true);
  // Nothing has ended yet, so this reads like "Starting: check 0 of 112".
  progress_->setText(QStringLiteral("Starting: ") + run_.ProgressText());
  ShowProgress();
}

// The title says it too, so that a run is seen to go on from the task bar.
void TCheckServerWindow::ShowProgress() {
  setWindowTitle(run_.Running() ? QStringLiteral("Check Server - ") + run_.ProgressText()
                                : QStringLiteral("Check Server"));
}

void TCheckServerWindow::CancelCheck() {
  if (!run_.Running()) return;
  // This only asks. The run still counts as running, and Start stays disabled, until ShowFinished.
  run_.Cancel();
  // A run without writes has no scratch collection, so removing one is not mentioned.
  progress_->setText(run_.Input().Write ? QStringLiteral("Cancelling; removing the scratch collection...")
                                        : QStringLiteral("Cancelling..."));
}

void TCheckServerWindow::closeEvent(QCloseEvent* event) {
  // The run goes on until its cleanup is done; the window only hides.
  if (run_.Running()) CancelCheck();
  QWidget::closeEvent(event);
}

void TCheckServerWindow::AddResult(int index) {
  // The run stores a result before it emits the signal, so the index is in range here.
  const TCheckResult& r = run_.Results()[static_cast<std::size_t>(index)];
  const std::string group = CheckGroup(r.Id);
  QTreeWidgetItem* parent = GroupItem(group);
  auto* item =
      new QTreeWidgetItem(parent, {Q(r.Id), Q(MaskUrlPassword(r.Target)),
                                   Q(VerdictMark(r.Verdict.Level) + ": " + r.Verdict.Text), Q(r.Verdict.Rule)});
  item->setIcon(0, VerdictIcon(style(), r.Verdict.Level));
  // An index stays right while the run's result vector grows, where a pointer into it could be
  // left dangling.
  item->setData(0, kResultRole, index);
  item->setToolTip(0, Q(std::string(SendsOf(r.Id))));
  item->setToolTip(1, item->text(1));
  item->setToolTip(2, Q(r.Verdict.Line()));
  // The result is already among the run's, so the new counts include it.
  ShowGroupCounts(parent, group);
  // Results still come in after a cancel; they must not overwrite the "Cancelling" words. The
  // title goes on counting.
  if (!run_.Cancelling()) progress_->setText(run_.ProgressText());
  ShowProgress();
}

void TCheckServerWindow::ShowFinished() {
  start_->setEnabled(true);
  write_->setEnabled(true);
  write_->setChecked(false);  // the next run asks again
  // Said outright as well, since unticking a box that is already clear sends no toggled signal.
  scratchIn_->setEnabled(false);
  cancel_->setEnabled(false);
  // A cancelled or stopped run can be saved too: the report covers what it got.
  save_->setEnabled(true);
  // The run is no longer running when it emits Finished, so this puts the plain title back.
  ShowProgress();
  const TServerCheckResult& r = run_.Result();
  // Where the run got to; the outcome below says how it ended.
  progress_->setText(r.Failure == TFailureKind::Cancelled ? QStringLiteral("Cancelled at ") + run_.ProgressText()
                     : r.Failure.Failed()                 ? QStringLiteral("Stopped at ") + run_.ProgressText()
                                                          : run_.ProgressText());
  // A whole run reports every check that applies: a group with none (the
  // address book's on a calendar URL) says nothing. A run cut short keeps
  // them, to show what it did not reach.
  if (!r.Failure.Failed())
    for (const auto& [group, item] : groups_) item->setHidden(item->childCount() == 0);
  QString text = run_.FinishedText();
  // Masked because the cause may quote a URL with its password.
  if (const std::string cause = MostLikelyCause(r); !cause.empty())
    text += QStringLiteral("\nMost likely cause: ") + Q(MaskUrlPassword(cause));
  outcome_->setText(text);
  // The empty style matters as well: without it the red of an earlier run would stay on a clean
  // outcome.
  outcome_->setStyleSheet(r.ScratchLeft ? QStringLiteral("color: #b00020; font-weight: bold;") : QString());
  outcome_->show();
  // A collection left on the server must be seen, even after the window was closed.
  if (r.ScratchLeft && !isVisible()) {
    show();
    raise();
  }
}

void TCheckServerWindow::ShowSelected() {
  const QTreeWidgetItem* item = checks_->currentItem();
  const int index = item == nullptr ? -1 : item->data(0, kResultRole).toInt();
  // Besides group rows and no selection, this catches old rows: Start empties the results before
  // StartCheck clears the list, so a row of the last run may still hold an index past the end.
  if (index < 0 || static_cast<std::size_t>(index) >= run_.Results().size()) return details_->Show({}, {});
  const TCheckResult& r = run_.Results()[static_cast<std::size_t>(index)];
  TCheckDetails shown;
  shown.Exchanges = r.Exchanges;
  shown.Retries = false;
  if (!r.Exchanges.empty()) {
    // Several exchanges may belong to one check; the status and content type shown are those of
    // the last. With no exchange both keep their defaults.
    const TLineList& head = r.Exchanges.back().ResponseHead;
    for (const std::string& line : head)
      if (line.starts_with("HTTP/")) shown.StatusCode = static_cast<std::uint32_t>(StatusCodeOf(line));
    shown.ContentType = ContentTypeOf(head);
  }
  // Taken from the run's input and not from the field, which may have been edited since.
  shown.Username = QStringToBytes(run_.Input().Username);
  details_->Show(shown, {});
}

void TCheckServerWindow::SaveReport() {
  // There is nothing to write until a run has finished, and a new run makes this false again.
  if (!run_.HasResult()) return;
  TCheckReportFormat format = TCheckReportFormat::Text;
  QString path = ChooseReportFile(format);
  if (path.isEmpty()) return;
  // The ending overrules the type chosen in the dialog: "a.json" with Text chosen is saved as
  // JSON. ReportPath changes format to match, so it must come before the save.
  path = TCheckServerRun::ReportPath(path, format);
  const QString problem = run_.SaveReport(path, format);
  // Both outcomes go to the progress line, the failure in SaveReport's own words, with the path in
  // either case.
  progress_->setText(problem.isEmpty() ? QStringLiteral("Report saved to %1.").arg(path) : problem);
}

}  // namespace halvorn
