/*
 * Builds the Discover window and shows a walk in it as it proceeds. StartDiscovery turns the
 * fields into a request and hands it to run_, whose signals come back as AddStep for each new step
 * and ShowFinished at the end. The rows keep only what is needed to find their data again: a
 * step's row holds its index into run_.Steps(), a collection's row its URL. Selecting a step shows
 * its exchange, and choosing a collection emits UseUrl. The buttons change state when a walk
 * starts and again in ShowFinished, not when cancelling is asked for.
 */
#include "app/discover/frmDiscover.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/details/frmExchangeDetails.h"
#include "app/details/verdict_icon.h"
#include "app/lineview/memo_text.h"
#include "app/memory/window_settings.h"

namespace halvorn {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString VerdictText(const TVerdict& v) { return Q(VerdictLevelName(v.Level) + ": " + v.Line()); }

// Keeps the step's own order, for the tool tip and the exchange text; the verdict column uses
// WorstVerdictText instead.
QString VerdictsText(const TDiscoveryStep& step) {
  QStringList lines;
  for (const TVerdict& v : step.Verdicts) lines << VerdictText(v);
  return lines.join(QStringLiteral("\n"));
}

// What the verdict column shows of a step: its worst verdict first, so the
// words beside the icon are the ones the icon stands for.
QString WorstVerdictText(const TDiscoveryStep& step) {
  // Two passes keep the step's order within each group: Ok, Failure, Warning becomes Failure, Ok,
  // Warning, so only the worst level is moved up and the rest is not sorted.
  const TVerdictLevel worst = step.Level();
  QStringList lines;
  for (const TVerdict& v : step.Verdicts)
    if (v.Level == worst) lines << VerdictText(v);
  for (const TVerdict& v : step.Verdicts)
    if (v.Level != worst) lines << VerdictText(v);
  return lines.join(QStringLiteral("\n"));
}

}  // namespace

// Qt::Window makes this a window of its own although it has a parent; the parent still owns and
// deletes it.
TDiscoverWindow::TDiscoverWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName(QStringLiteral("DiscoverWindow"));
  setWindowTitle(QStringLiteral("Discover"));
  resize(760, 680);

  url_ = new QLineEdit(this);
  url_->setObjectName(QStringLiteral("discoverURL"));
  url_->setPlaceholderText(QStringLiteral("https://example.org"));
  user_ = new QLineEdit(this);
  user_->setObjectName(QStringLiteral("discoverUsername"));
  password_ = new QLineEdit(this);
  password_->setObjectName(QStringLiteral("discoverPassword"));
  password_->setEchoMode(QLineEdit::Password);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("&URL:"), url_);
  form->addRow(QStringLiteral("User &name:"), user_);
  form->addRow(QStringLiteral("&Password:"), password_);

  start_ = new QPushButton(QStringLiteral("&Discover"), this);
  start_->setObjectName(QStringLiteral("btnDiscover"));
  start_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("btnDiscoverCancel"));
  cancel_->setEnabled(false);
  progress_ = new QLabel(this);
  progress_->setObjectName(QStringLiteral("discoverProgress"));
  // A long question must not widen the window: the label takes the width it is given.
  progress_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  progress_->setMinimumWidth(1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(start_);
  buttons->addWidget(cancel_);
  buttons->addWidget(progress_, 1);

  steps_ = new QTreeWidget(this);
  steps_->setObjectName(QStringLiteral("discoverSteps"));
  steps_->setHeaderLabels({QStringLiteral("Asked"), QStringLiteral("Answer"), QStringLiteral("Verdict")});
  steps_->setRootIsDecorated(false);
  steps_->setWordWrap(true);
  steps_->header()->setSectionResizeMode(QHeaderView::Interactive);
  steps_->setColumnWidth(0, 330);
  steps_->setColumnWidth(1, 160);

  collections_ = new QTreeWidget(this);
  collections_->setObjectName(QStringLiteral("discoverCollections"));
  collections_->setHeaderLabels({QStringLiteral("Kind"), QStringLiteral("URL"), QStringLiteral("Name"),
                                 QStringLiteral("Sync"), QStringLiteral("Size limit")});
  collections_->setRootIsDecorated(false);
  collections_->setColumnWidth(1, 360);
  use_ = new QPushButton(QStringLiteral("Use &this URL"), this);
  use_->setObjectName(QStringLiteral("btnUseURL"));
  use_->setEnabled(false);

  exchange_ = new QPlainTextEdit(this);
  exchange_->setObjectName(QStringLiteral("discoverExchange"));
  exchange_->setReadOnly(true);
  exchange_->setLineWrapMode(QPlainTextEdit::NoWrap);
  exchange_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

  auto* found = new QWidget(this);
  auto* foundLayout = new QVBoxLayout(found);
  foundLayout->setContentsMargins(0, 0, 0, 0);
  foundLayout->addWidget(new QLabel(QStringLiteral("Collections found:"), found));
  foundLayout->addWidget(collections_);
  foundLayout->addWidget(use_, 0, Qt::AlignLeft);

  cause_ = new QLabel(this);
  cause_->setObjectName(QStringLiteral("discoverCause"));
  cause_->setWordWrap(true);
  cause_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // As with the progress label, a long cause must not widen the window; here it wraps onto more
  // lines.
  cause_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  cause_->setMinimumWidth(1);
  // Takes no room in the layout until ShowFinished has a cause to show.
  cause_->hide();

  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(steps_);
  split->addWidget(found);
  split->addWidget(exchange_);
  // Extra height goes mostly to the steps, then to the exchange text, least to the collections.
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);
  split->setStretchFactor(2, 2);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  layout->addWidget(cause_);
  layout->addWidget(split, 1);

  connect(start_, &QPushButton::clicked, this, &TDiscoverWindow::StartDiscovery);
  // This window is no QDialog, so Enter in a field needs its own connection to start the walk.
  for (QLineEdit* field : {url_, user_, password_})
    connect(field, &QLineEdit::returnPressed, this, &TDiscoverWindow::StartDiscovery);
  connect(cancel_, &QPushButton::clicked, this, &TDiscoverWindow::CancelDiscovery);
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Esc first cancels a running walk and leaves the window open, so its steps can still be read;
  // with no walk running it closes the window.
  connect(esc, &QShortcut::activated, this, [this] {
    if (run_.Running())
      CancelDiscovery();
    else
      close();
  });
  connect(steps_, &QTreeWidget::currentItemChanged, this, &TDiscoverWindow::ShowSelectedExchange);
  // The button follows the current row, so it cannot be pressed without a collection to use.
  connect(collections_, &QTreeWidget::currentItemChanged, this,
          [this] { use_->setEnabled(collections_->currentItem() != nullptr); });
  connect(collections_, &QTreeWidget::itemDoubleClicked, this, &TDiscoverWindow::UseSelectedCollection);
  connect(use_, &QPushButton::clicked, this, &TDiscoverWindow::UseSelectedCollection);
  // run_ is a member, so it is destroyed, and its walk waited for, before the QWidget base deletes
  // the child widgets that these slots write to.
  connect(&run_, &TDiscoverRun::Asking, this,
          [this](const QString& q) { progress_->setText(QStringLiteral("Asking: ") + q); });
  connect(&run_, &TDiscoverRun::StepDone, this, &TDiscoverWindow::AddStep);
  connect(&run_, &TDiscoverRun::Finished, this, &TDiscoverWindow::ShowFinished);
  // The walk stands still until this returns. Only Yes sends the credentials on; No is the default
  // button, so a hasty Enter refuses.
  run_.AskOtherHost = [this](const QString& origin) {
    return QMessageBox::question(this, QStringLiteral("Discover"),
                                 QStringLiteral("The walk leads to %1, another origin than the URL's.\n\n"
                                                "Send the user name and password there too?")
                                     .arg(origin),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
  };
}

void TDiscoverWindow::SetUrl(const QString& url) { url_->setText(url); }

void TDiscoverWindow::StartDiscovery() {
  // The start button is disabled during a walk, but Enter in the fields still gets here.
  if (run_.Running()) return;
  if (url_->text().trimmed().isEmpty()) {
    progress_->setText(QStringLiteral("Enter the server's URL."));
    url_->setFocus();
    return;
  }
  TDiscoveryRequest request;
  request.Url = url_->text().trimmed().toStdString();
  // The user name alone decides: a password without one leaves authentication off.
  request.AuthEnabled = !user_->text().isEmpty();
  request.Username = user_->text().toStdString();
  request.Password = password_->text().toStdString();
  request.Timeout = timeout_;
  // The proxy and the CA file as a check takes them: Preferences, else the environment.
  const TWindowPreferences preferences = TWindowPreferences::Load();
  request.Proxy = preferences.Proxy();
  request.CAFile = QStringToBytes(preferences.CAFile);
  // The old rows go before the new walk starts, because their indexes refer to the steps of the
  // walk before. The exchange text, the cause and the button belong to those rows and are reset
  // with them.
  steps_->clear();
  collections_->clear();
  exchange_->clear();
  cause_->clear();
  cause_->hide();
  use_->setEnabled(false);
  // The buttons are switched only once the walk has really started; otherwise no Finished would
  // come to switch them back.
  if (!run_.Start(std::move(request))) return;
  start_->setEnabled(false);
  cancel_->setEnabled(true);
  progress_->setText(QStringLiteral("Starting..."));
}

void TDiscoverWindow::CancelDiscovery() {
  if (!run_.Running()) return;
  // Only asks the walk to stop. Steps may still arrive, and the buttons stay as they are until
  // Finished brings ShowFinished, which replaces this text.
  run_.Cancel();
  progress_->setText(QStringLiteral("Cancelling..."));
}

void TDiscoverWindow::closeEvent(QCloseEvent* event) {
  // A walk does not outlive its window's closing for long, but the close itself does not wait for
  // it.
  run_.Cancel();
  QWidget::closeEvent(event);
}

// The index must be one that run_.Steps() already holds, as StepDone promises; it is not checked
// here.
void TDiscoverWindow::AddStep(int index) {
  const TDiscoveryStep& step = run_.Steps()[static_cast<std::size_t>(index)];
  // Constructing the item with the tree as parent appends it and gives the tree ownership.
  auto* item = new QTreeWidgetItem(steps_, {Q(step.Question), Q(step.Answer), WorstVerdictText(step)});
  item->setIcon(2, VerdictIcon(style(), step.Level()));
  // ShowSelectedExchange reads this index back to find the step.
  item->setData(0, Qt::UserRole, index);
  item->setToolTip(2, VerdictsText(step));
  // Keeps the newest step in view while the walk goes on.
  steps_->scrollToItem(item);
}

void TDiscoverWindow::ShowFinished() {
  start_->setEnabled(true);
  cancel_->setEnabled(false);
  const TDiscoveryResult& r = run_.Result();
  for (const TDiscoveredCollection& c : r.Collections) {
    // An empty size limit means the server named none, which is shown in words instead of as a
    // bare " bytes".
    auto* item = new QTreeWidgetItem(
        collections_, {Q(CollectionKindName(c.Kind)), Q(c.Url), Q(c.DisplayName),
                       c.SyncCollection ? QStringLiteral("sync-collection") : QStringLiteral("none"),
                       c.MaxResourceSize.empty() ? QStringLiteral("none given") : Q(c.MaxResourceSize + " bytes")});
    // UseSelectedCollection takes the URL from here, not from the text of the cell.
    item->setData(1, Qt::UserRole, Q(c.Url));
  }
  // The order decides which message wins. A cancelled walk says so even if it found collections,
  // which stay listed; a walk that found two and then failed says "Found 2 collection(s)." and not
  // why it stopped. The last text is for a walk that ended with neither collections nor a failure
  // text.
  if (r.Failure == TFailureKind::UrlRefused)
    progress_->setText(Q("Invalid URL specified: " + r.Failure.Text));
  else if (r.Failure == TFailureKind::Cancelled)
    progress_->setText(QStringLiteral("Cancelled."));
  else if (!r.Collections.empty())
    progress_->setText(QStringLiteral("Found %1 collection(s).").arg(r.Collections.size()));
  else if (!r.Failure.Text.empty())
    progress_->setText(Q("Stopped: " + r.Failure.Text));
  else
    progress_->setText(QStringLiteral("The walk found no address book or calendar."));
  // Independent of the message above, so a cause can appear beside any of them.
  if (!r.Cause.empty()) {
    cause_->setText(Q("Most likely cause: " + r.Cause));
    cause_->show();
  }
}

void TDiscoverWindow::ShowSelectedExchange() {
  const QTreeWidgetItem* item = steps_->currentItem();
  // No row is current when the tree is empty, so there is no index to look up.
  if (item == nullptr) return exchange_->clear();
  const TDiscoveryStep& step = run_.Steps()[static_cast<std::size_t>(item->data(0, Qt::UserRole).toInt())];
  QString text = Q(step.Question) + QStringLiteral("\n") + VerdictsText(step) + QStringLiteral("\n\n");
  // A step can have a verdict without any exchange; its answer then stands in for the request and
  // response.
  if (step.Exchanges.empty()) {
    text += Q(step.Answer);
  } else {
    text += QStringLiteral("Request:\n") + RequestText(step.Exchanges, false) + QStringLiteral("\nResponse:\n") +
            ResponseHeadsText(step.Exchanges);
  }
  exchange_->setPlainText(text);
}

// Serves both the button and a double click. The window stays open after the signal, so another
// collection can be tried.
void TDiscoverWindow::UseSelectedCollection() {
  const QTreeWidgetItem* item = collections_->currentItem();
  if (item != nullptr) emit UseUrl(item->data(1, Qt::UserRole).toString());
}

}  // namespace halvorn
