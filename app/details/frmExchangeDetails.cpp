/*
 * Shows the exchanges of one check: requests, response heads, timings and, for a 207 answer, a
 * tree of its responses. Show copies the details and fills each part from that copy; RequestText
 * and ResponseHeadsText build their texts without needing the dialog. The tree fills while the
 * window stays usable: FillMultistatus starts a TMultistatusReading, whose callbacks append
 * batches to the model and write the summary at the end. A large body is not copied, so its owner
 * must call ReleaseBody before changing or freeing those bytes.
 */
#include "app/details/frmExchangeDetails.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>

#include "app/checkflow/status_text.h"
#include "app/details/chain_save.h"
#include "app/details/href_delegate.h"
#include "app/details/multistatus.h"
#include "app/details/multistatus_model.h"
#include "app/details/multistatus_reading.h"
#include "app/lineview/memo_text.h"
#include "base/text.h"
#include "discovery/href.h"
#include "http/credential_mask.h"
#include "ui_frmExchangeDetails.h"

namespace halvorn {

namespace {

// " via the proxy HOST:PORT (from https_proxy)", or nothing for a direct exchange.
QString ProxyNote(const TExchangeRecord& exchange) {
  if (exchange.Proxy.empty()) return {};
  return QStringLiteral(" via the proxy %1 (from %2)")
      .arg(QString::fromStdString(exchange.Proxy), QString::fromStdString(exchange.ProxyOrigin));
}

// With retries, the headings of two exchanges begin "== Request 1:" and "== Retry 2:"; without,
// they begin "== Exchange 1:" and "== Exchange 2:". Method, host and port follow, then the notes
// on a kept connection and a proxy.
QString Heading(std::size_t index, const TExchangeRecord& exchange, bool retries) {
  return QStringLiteral("== %1 %2: %3 %4%5")
             .arg(!retries     ? QStringLiteral("Exchange")
                  : index == 0 ? QStringLiteral("Request")
                               : QStringLiteral("Retry"))
             .arg(index + 1)
             .arg(QString::fromStdString(exchange.Method), QString::fromStdString(exchange.Host + ":" + exchange.Port))
             .arg(exchange.ReusedConnection ? QStringLiteral(" (kept connection)") : QString()) +
         ProxyNote(exchange);
}

// A head line as it came. A text box would start a new line at a CR, so
// one that ends no line is drawn as its control picture, in its line.
QString HeadLineText(const std::string& line) {
  QString text = BytesToQString(line);
  text.replace(QLatin1Char('\r'), QChar(0x240D));
  return text + QLatin1Char('\n');
}

}  // namespace

// Unless showCredentials is set, both heads go through MaskRequestHead, the CONNECT to the proxy
// as well as the request itself, since either can carry credentials.
QString RequestText(const std::vector<TExchangeRecord>& exchanges, bool showCredentials, bool retries) {
  QStringList blocks;
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    const std::string request = RequestBytes(exchanges[i]);
    const std::string& connect = exchanges[i].Tunnel.Request;
    // The tunnel's CONNECT went to the proxy before the request went through it.
    const QString tunnel = connect.empty() ? QString()
                                           : QStringLiteral("-- to the proxy:\n") +
                                                 BytesToQString(showCredentials ? connect : MaskRequestHead(connect)) +
                                                 QStringLiteral("-- through the tunnel to the server:\n");
    blocks << Heading(i, exchanges[i], retries) + QLatin1Char('\n') + tunnel +
                  BytesToQString(showCredentials ? request : MaskRequestHead(request));
  }
  return blocks.join(QStringLiteral("\n"));
}

// Each block follows the order of events: the note on an unverified server, the proxy's answer to
// CONNECT, then the server's own head lines.
QString ResponseHeadsText(const std::vector<TExchangeRecord>& exchanges, bool retries) {
  QStringList blocks;
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    const TExchangeRecord& e = exchanges[i];
    QString block = Heading(i, e, retries) + QLatin1Char('\n');
    if (const QString unverified = UnverifiedServerText(e); !unverified.isEmpty())
      block += QStringLiteral("-- ") + unverified + QLatin1Char('\n');
    if (!e.Tunnel.Answer.empty()) {
      block += QStringLiteral("-- the proxy's answer to CONNECT:\n");
      for (const std::string& line : e.Tunnel.Answer) block += HeadLineText(line);
      block += QStringLiteral("-- the server's answer:\n");
    }
    // A failure gives one of two lines, depending on whether a response head came: this one
    // without a head, the one after the head lines with it.
    if (e.Failure.Failed() && e.ResponseHead.empty())
      block += QStringLiteral("(no answer: %1)\n").arg(QString::fromStdString(e.Failure.Text));
    for (const std::string& line : e.ResponseHead) block += HeadLineText(line);
    // An answer that ended early (cancelled, cut at the limit, broken off)
    // says how much of its body had come.
    if (e.Failure.Failed() && !e.ResponseHead.empty())
      block += QStringLiteral("(ended after %1 of the body: %2)\n")
                   .arg(SizeText(e.BodySize), QString::fromStdString(e.Failure.Text));
    blocks << block;
  }
  return blocks.join(QStringLiteral("\n"));
}

TExchangeDetails::TExchangeDetails(QWidget* owner) : QDialog(owner), ui(std::make_unique<Ui::TExchangeDetails>()) {
  ui->setupUi(this);
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  ui->memoRequest->setFont(fixed);
  ui->memoResponseHeads->setFont(fixed);
  model_ = new TMultistatusModel(this);
  ui->treeMultistatus->setModel(model_);
  ui->treeMultistatus->setColumnWidth(0, 320);
  ui->treeMultistatus->setColumnWidth(1, 260);
  // Columns sort on a click on their header; until then rows stay in the
  // server's order, also while batches of them are still coming in.
  QHeaderView* header = ui->treeMultistatus->header();
  header->setSectionsClickable(true);
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
    QTreeView* tree = ui->treeMultistatus;
    if (tree->isSortingEnabled()) return;  // the tree sorts itself from now on
    // The indicator is set while sorting is still off, because setSortingEnabled sorts at once by
    // whatever column the indicator names.
    tree->header()->setSortIndicator(column, Qt::AscendingOrder);
    tree->setSortingEnabled(true);  // sorts once, by that column
  });
  // The view does not take ownership of a delegate; the tree as its parent deletes it.
  ui->treeMultistatus->setItemDelegateForColumn(0, new THrefDelegate(ui->treeMultistatus));
  connect(ui->chkShowCredentials, &QCheckBox::toggled, this, [this] { FillRequest(); });
  connect(ui->btnStopMultistatus, &QPushButton::clicked, this, [this] {
    if (reading_) reading_->Stop();
  });
  ui->btnStopMultistatus->hide();
  // The summary's row keeps its height when Stop goes: the tree below stays
  // where it is, so the end of a long reading lays its rows out only once.
  ui->lblMultistatusSummary->setMinimumHeight(ui->btnStopMultistatus->sizeHint().height());
  ui->treeMultistatus->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ui->treeMultistatus, &QWidget::customContextMenuRequested, this, &TExchangeDetails::ShowHrefMenu);
  saveChain_ = ui->buttonsDetails->addButton(tr("Save Server &Certificates..."), QDialogButtonBox::ActionRole);
  saveChain_->setObjectName(QStringLiteral("btnSaveChain"));
  saveChain_->setToolTip(tr("The certificates the server sent over TLS, as one PEM file"));
  saveChain_->setEnabled(false);
  connect(saveChain_, &QPushButton::clicked, this, [this] {
    if (const TLineList* chain = ServerChain()) {
      const QString said = SaveChainAsPem(this, *chain);
      // The outcome becomes the button's tooltip. A cancel returns an empty text and leaves the
      // former tooltip.
      if (!said.isEmpty()) saveChain_->setToolTip(said);
    }
  });
}

// Defined here because unique_ptr needs the complete types of what it deletes.
TExchangeDetails::~TExchangeDetails() = default;

// Searches from the newest exchange back, so if the last of three has no certificates, the second
// one's chain is taken. The pointer leads into details_ and holds until the next Show.
const TLineList* TExchangeDetails::ServerChain() const {
  for (auto e = details_.Exchanges.rbegin(); e != details_.Exchanges.rend(); ++e) {
    if (e->Tls && !e->PeerChainDer.empty()) return &e->PeerChainDer;
  }
  return nullptr;
}

void TExchangeDetails::ShowHrefMenu(const QPoint& at) {
  // The hrefs sit on the top rows; a property row names its response's.
  const QModelIndex row = ui->treeMultistatus->indexAt(at);
  if (!row.isValid()) return;
  const std::string sent = model_->FirstHref(row);
  // A response without an href gets no menu, as there would be nothing to open or copy.
  if (sent.empty()) return;
  const QString href = BytesToQString(sent);
  // The answer shown came from the last exchange, so relative hrefs are resolved against that URL
  // and not against the first one asked for.
  const std::string base = details_.Exchanges.empty() ? std::string() : details_.Exchanges.back().Url;
  const QString resolved = BytesToQString(ResolveHref(base, sent));
  QMenu menu(this);
  QAction* open = menu.addAction(tr("&Open as Next URL"));
  open->setObjectName(QStringLiteral("OpenHref"));
  open->setToolTip(resolved);
  QAction* copy = menu.addAction(tr("&Copy Href"));
  copy->setObjectName(QStringLiteral("CopyHref"));
  QAction* copyUrl = menu.addAction(tr("Copy as &URL"));
  copyUrl->setObjectName(QStringLiteral("CopyHrefUrl"));
  // The menu runs its own event loop, in which the details and the rows may be replaced. The
  // actions below therefore use the strings made beforehand. A dismissed menu returns null, which
  // matches none of them.
  QAction* chosen = menu.exec(ui->treeMultistatus->viewport()->mapToGlobal(at));
  if (chosen == open)
    emit UseUrl(resolved);
  else if (chosen == copy)
    QGuiApplication::clipboard()->setText(href);
  else if (chosen == copyUrl)
    QGuiApplication::clipboard()->setText(resolved);
}

// The details are copied first because all the steps after it read details_. The body is not kept
// with them: from the size set in FillMultistatus on, the caller's bytes must stay in place until
// ReleaseBody or the next Show.
void TExchangeDetails::Show(const TCheckDetails& details, std::string_view body) {
  details_ = details;
  saveChain_->setEnabled(ServerChain() != nullptr);
  FillRequest();
  ui->timingChart->SetExchanges(details_.Exchanges);
  ui->memoResponseHeads->setPlainText(ResponseHeadsText(details_.Exchanges, details_.Retries));
  FillMultistatus(body);
}

// Runs on each toggle of the credentials box as well as from Show, so the text is built anew from
// details_ and nothing masked has to be undone.
void TExchangeDetails::FillRequest() {
  const QString warning =
      details_.CredentialWarning.empty()
          ? QString()
          : QStringLiteral("Warning: %1\n\n").arg(QString::fromStdString(details_.CredentialWarning));
  ui->memoRequest->setPlainText(warning +
                                RequestText(details_.Exchanges, ui->chkShowCredentials->isChecked(), details_.Retries));
}

void TExchangeDetails::StopReading() {
  // With no reading under way the summary stays as it is; otherwise a finished count would be
  // replaced by the words for a stop.
  if (!reading_) return;
  reading_.reset();
  ui->btnStopMultistatus->hide();
  ui->lblMultistatusSummary->setText(
      tr("Reading stopped after %n response(s).", nullptr, static_cast<int>(model_->Responses())));
}

// For the owner of the body to call before its bytes go. The reading stops first, as it may still
// be using them; then the model, which was given the same bytes, is emptied. A small body was
// copied, so its rows stay.
void TExchangeDetails::ReleaseBody() {
  StopReading();
  if (!inPlace_) return;
  inPlace_ = false;
  ui->treeMultistatus->setSortingEnabled(false);
  model_->Reset();
}

void TExchangeDetails::FillMultistatus(std::string_view body) {
  // The old reading ends before the model is emptied, so none of its batches can land among the
  // rows of the new body. The summary it writes is replaced below.
  StopReading();
  // Sorting goes off for each new body, so its rows appear in the server's order and the next
  // click on a header sorts afresh.
  ui->treeMultistatus->setSortingEnabled(false);
  model_->Reset();
  inPlace_ = false;
  const bool isMultistatus = details_.StatusCode == 207;
  ui->tabsDetails->setTabEnabled(ui->tabsDetails->indexOf(ui->tabMultistatus), isMultistatus);
  if (!isMultistatus) {
    ui->lblMultistatusSummary->setText(tr("The answer is not a 207 Multi-Status."));
    return;
  }
  ui->lblMultistatusSummary->setText(tr("Reading the multistatus..."));
  ui->btnStopMultistatus->show();
  // A large body is read where it is (copying 36 MB holds the window for a
  // while); a small one may sit inside a string object that moves, so it is
  // copied.
  constexpr std::size_t kReadInPlace = 1u << 20;
  const auto size = static_cast<qsizetype>(body.size());
  // From 1,048,576 bytes on the body is read in place; one byte less and it is copied.
  inPlace_ = body.size() >= kReadInPlace;
  // fromRawData neither copies nor owns the bytes, which is why inPlace_ is remembered for
  // ReleaseBody. The other branch makes a copy that the model and the reading share.
  const QByteArray bytes = inPlace_ ? QByteArray::fromRawData(body.data(), size) : QByteArray(body.data(), size);
  // The model is given the body before the reading is made, so the first batch already finds it
  // set.
  model_->Reset(bytes);
  reading_ = std::make_unique<TMultistatusReading>(
      bytes, [this](std::vector<TIndexedResponse> batch) { AddResponses(std::move(batch)); },
      [this](TMultistatus summary) { MultistatusRead(summary); });
}

void TExchangeDetails::AddResponses(std::vector<TIndexedResponse> batch) {
  model_->Append(std::move(batch));
  // A batch that arrives while reading_ is null is still appended, but leaves the summary alone.
  if (reading_)
    ui->lblMultistatusSummary->setText(
        tr("Reading the multistatus... %n response(s)", nullptr, static_cast<int>(model_->Responses())));
}

void TExchangeDetails::MultistatusRead(const TMultistatus& summary) {
  // Hides the Stop button and writes the words for a stop, which the texts below replace. The
  // callback holds summary by value, so it remains valid after the reading is destroyed here.
  StopReading();
  const QString counts = tr("%n href(s)", nullptr, static_cast<int>(summary.HrefCount)) + QStringLiteral(", ") +
                         tr("%n propstat(s) not 2xx", nullptr, static_cast<int>(summary.FailedPropstats));
  if (const QString problem = MultistatusProblem(summary); !problem.isEmpty()) {
    // With no response read, the problem is all there is to tell. Otherwise the rows stay and the
    // counts are given with it, as in "12 href(s), 1 propstat(s) not 2xx before the reading ended:
    // ...".
    ui->lblMultistatusSummary->setText(model_->Responses() == 0
                                           ? tr("The body could not be read as a multistatus: %1").arg(problem)
                                           : tr("%1 before the reading ended: %2").arg(counts, problem));
    return;
  }
  ui->lblMultistatusSummary->setText(counts);
  // Expanding lays out all property rows, so it is done for up to 50 responses; with 51 the tree
  // stays folded. A reading that ended with a problem has returned above and is not expanded.
  if (model_->Responses() <= 50) ui->treeMultistatus->expandAll();
}

}  // namespace halvorn
