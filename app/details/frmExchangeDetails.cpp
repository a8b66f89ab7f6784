#include "app/details/frmExchangeDetails.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidgetItem>

#include "app/checkflow/status_text.h"
#include "app/details/chain_save.h"
#include "app/details/href_delegate.h"
#include "app/details/multistatus.h"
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

QString Heading(std::size_t index, const TExchangeRecord& exchange) {
  return QStringLiteral("== %1 %2: %3 %4%5")
             .arg(index == 0 ? QStringLiteral("Request") : QStringLiteral("Retry"))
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

QString RequestText(const std::vector<TExchangeRecord>& exchanges, bool showCredentials) {
  QStringList blocks;
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    const std::string request = RequestBytes(exchanges[i]);
    const std::string& connect = exchanges[i].Tunnel.Request;
    // The tunnel's CONNECT went to the proxy before the request went through it.
    const QString tunnel = connect.empty() ? QString()
                                           : QStringLiteral("-- to the proxy:\n") +
                                                 BytesToQString(showCredentials ? connect : MaskRequestHead(connect)) +
                                                 QStringLiteral("-- through the tunnel to the server:\n");
    blocks << Heading(i, exchanges[i]) + QLatin1Char('\n') + tunnel +
                  BytesToQString(showCredentials ? request : MaskRequestHead(request));
  }
  return blocks.join(QStringLiteral("\n"));
}

QString ResponseHeadsText(const std::vector<TExchangeRecord>& exchanges) {
  QStringList blocks;
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    const TExchangeRecord& e = exchanges[i];
    QString block = Heading(i, e) + QLatin1Char('\n');
    if (const QString unverified = UnverifiedServerText(e); !unverified.isEmpty())
      block += QStringLiteral("-- ") + unverified + QLatin1Char('\n');
    if (!e.Tunnel.Answer.empty()) {
      block += QStringLiteral("-- the proxy's answer to CONNECT:\n");
      for (const std::string& line : e.Tunnel.Answer) block += HeadLineText(line);
      block += QStringLiteral("-- the server's answer:\n");
    }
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
  ui->treeMultistatus->setColumnWidth(0, 320);
  ui->treeMultistatus->setColumnWidth(1, 260);
  // Columns sort on a click on their header; until then rows stay in the
  // server's order, also while batches of them are still coming in.
  QHeaderView* header = ui->treeMultistatus->header();
  header->setSectionsClickable(true);
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
    QTreeWidget* tree = ui->treeMultistatus;
    if (tree->isSortingEnabled()) return;  // the tree sorts itself from now on
    tree->setSortingEnabled(true);
    tree->sortByColumn(column, Qt::AscendingOrder);
  });
  ui->treeMultistatus->setItemDelegateForColumn(0, new THrefDelegate(ui->treeMultistatus));
  connect(ui->chkShowCredentials, &QCheckBox::toggled, this, [this] { FillRequest(); });
  connect(ui->treeMultistatus, &QTreeWidget::itemExpanded, this, &TExchangeDetails::OpenResponse);
  connect(ui->btnStopMultistatus, &QPushButton::clicked, this, [this] {
    if (reading_) reading_->Stop();
  });
  ui->btnStopMultistatus->hide();
  ui->treeMultistatus->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ui->treeMultistatus, &QWidget::customContextMenuRequested, this, &TExchangeDetails::ShowHrefMenu);
  saveChain_ = ui->buttonsDetails->addButton(tr("Save Server &Certificates..."), QDialogButtonBox::ActionRole);
  saveChain_->setObjectName(QStringLiteral("btnSaveChain"));
  saveChain_->setToolTip(tr("The certificates the server sent over TLS, as one PEM file"));
  saveChain_->setEnabled(false);
  connect(saveChain_, &QPushButton::clicked, this, [this] {
    if (const TLineList* chain = ServerChain()) {
      const QString said = SaveChainAsPem(this, *chain);
      if (!said.isEmpty()) saveChain_->setToolTip(said);
    }
  });
}

TExchangeDetails::~TExchangeDetails() = default;

const TLineList* TExchangeDetails::ServerChain() const {
  for (auto e = details_.Exchanges.rbegin(); e != details_.Exchanges.rend(); ++e) {
    if (e->Tls && !e->PeerChainDer.empty()) return &e->PeerChainDer;
  }
  return nullptr;
}

void TExchangeDetails::ShowHrefMenu(const QPoint& at) {
  QTreeWidgetItem* item = ui->treeMultistatus->itemAt(at);
  // The hrefs sit on the top rows; a property row names its response's.
  while (item != nullptr && item->parent() != nullptr) item = item->parent();
  if (item == nullptr) return;
  const auto index = item->data(0, Qt::UserRole).toULongLong();
  if (index >= responses_.size() || responses_[index].Hrefs.empty()) return;
  const std::string& sent = responses_[index].Hrefs.front();
  const QString href = BytesToQString(sent);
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
  QAction* chosen = menu.exec(ui->treeMultistatus->viewport()->mapToGlobal(at));
  if (chosen == open)
    emit UseUrl(resolved);
  else if (chosen == copy)
    QGuiApplication::clipboard()->setText(href);
  else if (chosen == copyUrl)
    QGuiApplication::clipboard()->setText(resolved);
}

void TExchangeDetails::Show(const TCheckDetails& details, std::string_view body) {
  details_ = details;
  saveChain_->setEnabled(ServerChain() != nullptr);
  FillRequest();
  ui->timingChart->SetExchanges(details_.Exchanges);
  ui->memoResponseHeads->setPlainText(ResponseHeadsText(details_.Exchanges));
  FillMultistatus(body);
}

void TExchangeDetails::FillRequest() {
  const QString warning =
      details_.CredentialWarning.empty()
          ? QString()
          : QStringLiteral("Warning: %1\n\n").arg(QString::fromStdString(details_.CredentialWarning));
  ui->memoRequest->setPlainText(warning + RequestText(details_.Exchanges, ui->chkShowCredentials->isChecked()));
}

void TExchangeDetails::StopReading() {
  if (!reading_) return;
  reading_.reset();
  ui->btnStopMultistatus->hide();
  ui->lblMultistatusSummary->setText(
      tr("Reading stopped after %n response(s).", nullptr, static_cast<int>(responses_.size())));
}

void TExchangeDetails::FillMultistatus(std::string_view body) {
  StopReading();
  QTreeWidget* tree = ui->treeMultistatus;
  tree->setSortingEnabled(false);
  tree->clear();
  responses_.clear();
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
  reading_ = std::make_unique<TMultistatusReading>(
      body.size() >= kReadInPlace ? QByteArray::fromRawData(body.data(), size) : QByteArray(body.data(), size),
      [this](std::vector<TDavResponse> batch) { AddResponses(std::move(batch)); },
      [this](TMultistatus summary) { MultistatusRead(summary); });
}

void TExchangeDetails::AddResponses(std::vector<TDavResponse> batch) {
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(batch.size()));
  for (TDavResponse& response : batch) {
    auto* item = new QTreeWidgetItem;
    QStringList hrefs;
    for (const std::string& href : response.Hrefs) hrefs << BytesToQString(href);
    item->setText(0, hrefs.join(QStringLiteral(", ")));
    item->setText(1, ResponseNote(response));
    item->setData(0, Qt::UserRole, static_cast<qulonglong>(responses_.size()));
    if (!response.Propstats.empty()) item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    responses_.push_back(std::move(response));
    items << item;
  }
  ui->treeMultistatus->addTopLevelItems(items);
  if (reading_)
    ui->lblMultistatusSummary->setText(
        tr("Reading the multistatus... %n response(s)", nullptr, static_cast<int>(responses_.size())));
}

void TExchangeDetails::OpenResponse(QTreeWidgetItem* item) {
  if (item->parent() != nullptr || item->childCount() > 0) return;
  const auto index = item->data(0, Qt::UserRole).toULongLong();
  if (index >= responses_.size()) return;
  for (const TDavPropstat& propstat : responses_[index].Propstats) {
    auto* statusItem = new QTreeWidgetItem(item);
    statusItem->setText(0, BytesToQString(propstat.Status));
    const int code = StatusCodeOf(propstat.Status);
    if (code < 200 || code > 299) statusItem->setForeground(0, QBrush(Qt::red));
    for (const TDavProperty& property : propstat.Properties) {
      const QString value = BytesToQString(property.Value);
      auto* propertyItem = new QTreeWidgetItem(statusItem);
      propertyItem->setText(0, BytesToQString(property.Name));
      propertyItem->setText(1, value.left(400).replace(QLatin1Char('\n'), QStringLiteral(" \u21b5 ")));
      propertyItem->setToolTip(1, value.left(4000));
      propertyItem->setText(2, BytesToQString(property.Namespace));
    }
  }
}

void TExchangeDetails::MultistatusRead(const TMultistatus& summary) {
  StopReading();
  const QString counts = tr("%n href(s)", nullptr, static_cast<int>(summary.HrefCount)) + QStringLiteral(", ") +
                         tr("%n propstat(s) not 2xx", nullptr, static_cast<int>(summary.FailedPropstats));
  if (const QString problem = MultistatusProblem(summary); !problem.isEmpty()) {
    ui->lblMultistatusSummary->setText(responses_.empty()
                                           ? tr("The body could not be read as a multistatus: %1").arg(problem)
                                           : tr("%1 before the reading ended: %2").arg(counts, problem));
    return;
  }
  ui->lblMultistatusSummary->setText(counts);
  if (responses_.size() <= 50) ui->treeMultistatus->expandAll();
}

}  // namespace halvorn
