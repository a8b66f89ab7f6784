#include "app/details/frmExchangeDetails.h"

#include <QFontDatabase>
#include <QLocale>
#include <QTreeWidgetItem>

#include "app/details/multistatus.h"
#include "app/memotext.h"
#include "base/text.h"
#include "ui_frmExchangeDetails.h"

namespace halvorn {

namespace {

constexpr char kMask[] = "********";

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

// The request with the credentials of each Authorization line replaced.
std::string Masked(const std::string& request) {
  std::string out;
  std::size_t at = 0;
  while (at < request.size()) {
    std::size_t end = request.find("\r\n", at);
    if (end == std::string::npos) end = request.size();
    const std::string_view line(request.data() + at, end - at);
    const std::size_t name = StartsWithNoCase(line, "Authorization:")         ? 14
                             : StartsWithNoCase(line, "Proxy-Authorization:") ? 20
                                                                              : 0;
    if (name != 0) {
      const std::string value = Trim(line.substr(name));
      const std::string scheme = std::string(SeparateLeft(value, " "));
      out += std::string(line.substr(0, name)) + " " + (scheme == value ? std::string() : scheme + " ") + kMask;
    } else {
      out += line;
    }
    if (end < request.size()) out += "\r\n";
    at = end + 2;
    if (line.empty()) {  // the body follows as it is
      if (at < request.size()) out.append(request, at, std::string::npos);
      break;
    }
  }
  return out;
}

}  // namespace

QString RequestText(const std::vector<TExchangeRecord>& exchanges, bool showCredentials) {
  QStringList blocks;
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    const std::string& request = exchanges[i].Request;
    const std::string& connect = exchanges[i].Tunnel.Request;
    // The tunnel's CONNECT went to the proxy before the request went through it.
    const QString tunnel = connect.empty() ? QString()
                                           : QStringLiteral("-- to the proxy:\n") +
                                                 BytesToQString(showCredentials ? connect : Masked(connect)) +
                                                 QStringLiteral("-- through the tunnel to the server:\n");
    blocks << Heading(i, exchanges[i]) + QLatin1Char('\n') + tunnel +
                  BytesToQString(showCredentials ? request : Masked(request));
  }
  return blocks.join(QStringLiteral("\n"));
}

QString ResponseHeadsText(const std::vector<TExchangeRecord>& exchanges) {
  QStringList blocks;
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    const TExchangeRecord& e = exchanges[i];
    QString block = Heading(i, e) + QLatin1Char('\n');
    if (!e.Tunnel.Answer.empty()) {
      block += QStringLiteral("-- the proxy's answer to CONNECT:\n");
      for (const std::string& line : e.Tunnel.Answer) block += BytesToQString(line) + QLatin1Char('\n');
      block += QStringLiteral("-- the server's answer:\n");
    }
    if (!e.Ok && e.ResponseHead.empty()) block += QStringLiteral("(no answer: %1)\n").arg(QString::fromStdString(e.FailureText));
    for (const std::string& line : e.ResponseHead) block += BytesToQString(line) + QLatin1Char('\n');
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
  connect(ui->chkShowCredentials, &QCheckBox::toggled, this, [this] { FillRequest(); });
}

TExchangeDetails::~TExchangeDetails() = default;

void TExchangeDetails::Show(const TCheckDetails& details, std::string_view body) {
  details_ = details;
  FillRequest();
  ui->timingChart->SetExchanges(details_.Exchanges);
  ui->memoResponseHeads->setPlainText(ResponseHeadsText(details_.Exchanges));
  FillMultistatus(body);
}

void TExchangeDetails::FillRequest() {
  ui->memoRequest->setPlainText(RequestText(details_.Exchanges, ui->chkShowCredentials->isChecked()));
}

void TExchangeDetails::FillMultistatus(std::string_view body) {
  QTreeWidget* tree = ui->treeMultistatus;
  tree->clear();
  const bool isMultistatus = details_.StatusCode == 207;
  ui->tabsDetails->setTabEnabled(ui->tabsDetails->indexOf(ui->tabMultistatus), isMultistatus);
  if (!isMultistatus) {
    ui->lblMultistatusSummary->setText(tr("The answer is not a 207 Multi-Status."));
    return;
  }
  const TMultistatus status =
      ParseMultistatus(QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size())));
  if (!status.Valid) {
    ui->lblMultistatusSummary->setText(tr("The body could not be read as a multistatus: %1").arg(status.Error));
    return;
  }
  ui->lblMultistatusSummary->setText(
      tr("%n href(s)", nullptr, status.HrefCount) + QStringLiteral(", ") +
      tr("%n propstat(s) not 2xx", nullptr, status.FailedPropstats));
  for (const TDavResponse& response : status.Responses) {
    auto* item = new QTreeWidgetItem(tree);
    item->setText(0, response.Hrefs.join(QStringLiteral(", ")));
    QStringList card;
    if (!response.VcardName.isEmpty()) card << response.VcardName;
    if (!response.VcardEmail.isEmpty()) card << QLatin1Char('<') + response.VcardEmail + QLatin1Char('>');
    item->setText(1, card.isEmpty() ? response.Status : card.join(QLatin1Char(' ')));
    for (const TDavPropstat& propstat : response.Propstats) {
      auto* statusItem = new QTreeWidgetItem(item);
      statusItem->setText(0, propstat.Status);
      const int code = StatusCodeOf(propstat.Status);
      if (code < 200 || code > 299) statusItem->setForeground(0, QBrush(Qt::red));
      for (const TDavProperty& property : propstat.Properties) {
        auto* propertyItem = new QTreeWidgetItem(statusItem);
        propertyItem->setText(0, property.Name);
        propertyItem->setText(1, property.Value.left(400).replace(QLatin1Char('\n'), QStringLiteral(" \u21b5 ")));
        propertyItem->setToolTip(1, property.Value.left(4000));
        propertyItem->setText(2, property.Namespace);
      }
    }
  }
  if (status.Responses.size() <= 50) tree->expandAll();
}

}  // namespace halvorn
