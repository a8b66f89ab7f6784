/*
 * Edits a request draft in a dialog: SetDraft spreads it over the controls, Draft gathers it
 * again, and both sending and saving start from what Draft returns. The header table holds two
 * kinds of rows, the greyed transport lines at the top, counted by transportRows_, and the user's
 * own rows below them. Changes to the controls lead to ShowTransportLines, which works out the
 * greyed rows, the body size and the left-out notice afresh. The body comes from a file, from kept
 * bytes or from the text box, in that order of precedence for the controls. Problem stands before
 * both accept and SaveRequest.
 */
#include "app/frmCustomQuery.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidgetItem>
#include <algorithm>

#include "app/lineview/body_actions.h"
#include "app/lineview/memo_text.h"
#include "app/memory/settings_store.h"
#include "format/request_file.h"
#include "http/scheme_rule.h"
#include "ui_frmCustomQuery.h"

namespace halvorn {

namespace {

QString Q(std::string_view bytes) { return BytesToQString(bytes); }

// Stands in the list for an empty Depth. SetDraft and Draft translate it in opposite directions,
// so both must use this one constant.
const QString kNoDepth = QStringLiteral("none");

// "Authorization", "Authorization and Cookie", "A, B and C".
QString NameList(const TLineList& given) {
  TLineList names;
  // Repeated names are dropped and the order of first appearance is kept.
  for (const std::string& name : given)
    if (std::ranges::find(names, name) == names.end()) names.push_back(name);
  QString out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // With three names, i = 1 puts a comma before the second and i = 2, the last, puts "and"
    // before the third.
    if (i > 0) out += i + 1 == names.size() ? QStringLiteral(" and ") : QStringLiteral(", ");
    out += Q(names[i]);
  }
  return out;
}

}  // namespace

TCustomQuery::TCustomQuery(QWidget* owner) : QDialog(owner), ui(std::make_unique<Ui::TCustomQuery>()) {
  ui->setupUi(this);
  for (const std::string_view method : kEditorMethods) ui->QuerySelect->addItem(Q(method));
  for (const std::string_view depth : kEditorDepths) ui->DepthSelect->addItem(depth.empty() ? kNoDepth : Q(depth));
  ui->QueryText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  ui->HeaderTable->horizontalHeader()->setStretchLastSection(true);
  ui->HeaderTable->verticalHeader()->setVisible(false);
  ui->HeaderTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  ui->HeaderTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  ui->lblProblem->setStyleSheet(QStringLiteral("color: #b00020;"));
  ui->lblProblem->hide();
  ui->lblLeftOut->hide();
  // Nothing is kept yet; the call is made for ShowBodySource, which gives the body's controls
  // their first visibility.
  KeepExactBody(std::nullopt);
  setSizeGripEnabled(true);
  AskSavePath = [this](const QString& folder) {
    return QFileDialog::getSaveFileName(this, QStringLiteral("Save Request"), folder,
                                        QStringLiteral("Request files (*.request);;All files (*)"));
  };
  connect(ui->btnSaveRequest, &QPushButton::clicked, this, [this] {
    // A cancelled file dialog also returns empty, so it shows no message.
    if (const QString why = SaveRequest(); !why.isEmpty()) {
      ui->lblProblem->setText(QStringLiteral("Not saved: ") + why);
      ui->lblProblem->show();
    }
  });
  connect(ui->btnEditBody, &QPushButton::clicked, this, [this] {
    // Dropping the kept bytes makes the box's text the body. The text itself does not change, so
    // no textChanged comes and the lines must be redone by hand.
    KeepExactBody(std::nullopt);
    ShowTransportLines();
  });

  // accept is virtual, so this reaches the override below and its check.
  connect(ui->btnSend, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui->btnAddHeader, &QPushButton::clicked, this, [this] {
    // AddHeaderRow appends, which is why the last row is the one made current and opened for
    // typing.
    AddHeaderRow({});
    ui->HeaderTable->setCurrentCell(ui->HeaderTable->rowCount() - 1, 0);
    ui->HeaderTable->editItem(ui->HeaderTable->currentItem());
  });
  connect(ui->btnRemoveHeader, &QPushButton::clicked, this, [this] {
    const int row = ui->HeaderTable->currentRow();
    // With no current cell the row is -1, and a greyed row has an index below transportRows_; the
    // one comparison turns both away.
    if (row >= transportRows_) ui->HeaderTable->removeRow(row);
  });
  // Tab is part of a body (the editor keeps it); Ctrl+Tab moves on, as in
  // other editors that take Tab.
  ui->QueryText->installEventFilter(this);
  // The transport's lines follow what they depend on.
  connect(ui->QueryText, &QPlainTextEdit::textChanged, this, &TCustomQuery::ShowTransportLines);
  connect(ui->ContentType, &QLineEdit::textChanged, this, &TCustomQuery::ShowTransportLines);
  connect(ui->LineEnds, &QComboBox::currentIndexChanged, this, &TCustomQuery::ShowTransportLines);
  connect(ui->Http11, &QCheckBox::toggled, this, &TCustomQuery::ShowTransportLines);
  connect(ui->QuerySelect, &QComboBox::currentTextChanged, this, &TCustomQuery::ShowTransportLines);
  connect(ui->btnBodyFile, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getOpenFileName(this, tr("Body from File"), QFileInfo(bodyFile_).path());
    // A cancelled dialog gives an empty path, which SetBodyFile would take as a return to the
    // text.
    if (!path.isEmpty()) SetBodyFile(path);
  });
  connect(ui->btnBodyText, &QPushButton::clicked, this, [this] { SetBodyFile({}); });
  // The greyed lines name the host of the URL as it is being edited.
  connect(ui->EditURL, &QLineEdit::textChanged, this, [this](const QString& text) {
    TUrl url = ReadUrl(QStringToBytes(text), kRequestUrl);
    // While the field is half typed and does not read, or names no host, the last URL that did
    // stays in use for the greyed lines.
    if (url.Error.empty() && !url.Host.empty()) url_ = std::move(url);
    ShowTransportLines();
  });
  // A row may take a transport line's place: the greyed lines follow the rows.
  connect(ui->HeaderTable, &QTableWidget::itemChanged, this, &TCustomQuery::ShowTransportLines);
  SetDraft(TRequestDraft{});
  // The URL field heads the form, but the editor opens where it always has.
  ui->QuerySelect->setFocus(Qt::OtherFocusReason);
}

TCustomQuery::~TCustomQuery() = default;

// Replaces everything the editor held. The URL's text is remembered in opened_ and its parsed form
// in openedUrl_, so that an untouched field can later be told from an edited one and need not be
// read again.
void TCustomQuery::SetDraft(const TRequestDraft& draft, const TUrl& url) {
  url_ = url;
  openedUrl_ = url;
  opened_ = Q(url.Text);
  {
    // The field's textChanged handler would set url_ from the text, over the URL just given.
    const QSignalBlocker quiet(ui->EditURL);
    ui->EditURL->setText(draft.UrlText.empty() ? opened_ : Q(draft.UrlText));
  }
  ui->QuerySelect->setCurrentText(Q(draft.Method));
  ui->DepthSelect->setCurrentText(draft.Depth.empty() ? kNoDepth : Q(draft.Depth));
  // Cuts the table back to the greyed rows, which stay; the old draft's own rows go.
  ui->HeaderTable->setRowCount(transportRows_);
  for (const THeaderRow& row : draft.Rows) AddHeaderRow(row);
  {
    // Without this, the transport lines would be worked out while exactBody_ still belongs to the
    // previous draft.
    const QSignalBlocker quiet(ui->QueryText);
    ui->QueryText->setPlainText(Q(draft.Text));
  }
  // What the box gives back is what goes out: a body it changes is kept aside.
  KeepExactBody(QStringToBytes(ui->QueryText->toPlainText()) == draft.Text ? std::nullopt : std::optional(draft.Text));
  ui->LineEnds->setCurrentIndex(draft.CrLf ? 1 : 0);
  ui->ContentType->setText(Q(draft.ContentType));
  ui->Http11->setChecked(draft.Http11);
  SetBodyFile(Q(draft.BodyFile));
  // A file's guess gives way to the Content-Type the draft names.
  ui->ContentType->setText(Q(draft.ContentType));
  // Blocked signals, and setters given the value they already hold, trigger no update, so one last
  // pass brings the greyed rows in line with the whole draft.
  ShowTransportLines();
}

// bodyFile_ is set first because changing the Content-Type already runs ShowTransportLines, which
// reads it. An empty path leaves the Content-Type as it stands.
void TCustomQuery::SetBodyFile(const QString& path) {
  bodyFile_ = path;
  const bool file = !path.isEmpty();
  if (file) ui->ContentType->setText(Q(ContentTypeForFileName(QStringToBytes(QFileInfo(path).fileName()))));
  ui->lblBodyFile->setText(file ? QFileInfo(path).fileName() : QString());
  ui->lblBodyFile->setToolTip(path);
  ShowBodySource();
  ShowTransportLines();
}

TRequestDraft TCustomQuery::Draft() const {
  TRequestDraft draft;
  draft.Method = QStringToBytes(ui->QuerySelect->currentText());
  const QString depth = ui->DepthSelect->currentText();
  draft.Depth = depth == kNoDepth ? std::string() : QStringToBytes(depth);
  // Starts below the greyed rows: the transport adds those itself, and taking them in would make
  // them the user's own. A cell without an item counts as empty text.
  for (int row = transportRows_; row < ui->HeaderTable->rowCount(); ++row) {
    const QTableWidgetItem* name = ui->HeaderTable->item(row, 0);
    const QTableWidgetItem* value = ui->HeaderTable->item(row, 1);
    draft.Rows.push_back(
        {name ? QStringToBytes(name->text()) : std::string(), value ? QStringToBytes(value->text()) : std::string()});
  }
  draft.Text = exactBody_ ? *exactBody_ : QStringToBytes(ui->QueryText->toPlainText());
  // Kept bytes must go out unchanged, so the line-end choice is reported only when the text box is
  // the source.
  draft.CrLf = !exactBody_ && ui->LineEnds->currentIndex() == 1;
  draft.ContentType = QStringToBytes(ui->ContentType->text());
  draft.Http11 = ui->Http11->isChecked();
  draft.BodyFile = QStringToBytes(bodyFile_);
  // An empty UrlText means the URL was not changed; SetDraft reads it the same way and shows the
  // opened URL.
  if (ui->EditURL->text() != opened_) draft.UrlText = QStringToBytes(ui->EditURL->text());
  return draft;
}

// On a problem the dialog stays open with all edits in place, and the base accept, which closes
// it, is not reached.
void TCustomQuery::accept() {
  const QString why = Problem();
  if (!why.isEmpty()) {
    ui->lblProblem->setText(QStringLiteral("Not sent: ") + why);
    ui->lblProblem->show();
    return;
  }
  QDialog::accept();
}

bool TCustomQuery::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui->QueryText && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && (key->modifiers() & Qt::ControlModifier)) {
      // Shift with Tab usually arrives as Key_Backtab, so only a plain Key_Tab without Shift goes
      // forward. Returning true keeps the key from the editor.
      focusNextPrevChild(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Gives the first reason found: the draft itself, then an edited URL, then the body file. An
// untouched URL is not checked here.
QString TCustomQuery::Problem() const {
  if (const std::string why = DraftError(Draft()); !why.empty()) return Q(why);
  // The URL is checked here so that fixing it keeps every other edit.
  if (ui->EditURL->text() != opened_) {
    const TUrl url = ReadUrl(QStringToBytes(ui->EditURL->text()), kRequestUrl);
    if (!url.Error.empty()) return Q(url.Error);
    if (const std::string refusal = SchemeRefusal(url.Scheme, TSchemeUse::Query); !refusal.empty()) return Q(refusal);
  }
  if (!bodyFile_.isEmpty() && !QFileInfo(bodyFile_).isReadable())
    return tr("The body file %1 cannot be read.").arg(bodyFile_);
  return {};
}

// An untouched field gives back the URL as the caller had read it. The result can carry an Error,
// which the caller of this method has to look at.
TUrl TCustomQuery::EditedUrl() const {
  return ui->EditURL->text() == opened_ ? openedUrl_ : ReadUrl(QStringToBytes(ui->EditURL->text()), kRequestUrl);
}

QString TCustomQuery::SaveRequest() {
  if (const QString why = Problem(); !why.isEmpty()) return why;
  const TUrl url = EditedUrl();
  // Problem passes over an untouched URL, so an error in the opened one is first met here.
  if (!url.Error.empty()) return Q(url.Error);
  if (url.Text.empty()) return tr("There is no URL to save the request with.");
  // A body file's bytes go into the request file: a path would not travel
  // with it.
  TRequest request;
  // Here the body file is read in, up to bodyLimit_, which starts at 1 << 30 bytes, or 1 GiB.
  if (const std::string why = BuildDraftRequest(Draft(), url, bodyLimit_, request); !why.empty()) return Q(why);
  const TRequestFile file = RequestFileOf(request);
  const QString folder = TSettingsStore::Shared().RequestsFolder();
  // The folder may not exist yet, and the dialog is to start in it.
  QDir().mkpath(folder);
  QString path = AskSavePath(folder);
  if (path.isEmpty()) return {};
  // "put" becomes "put.request", while "put.txt" keeps the ending the user chose.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".request");
  if (const QString why = SaveBytes(path, RequestFileText(file)); !why.isEmpty()) return why;
  // Clears a "Not saved" message from an earlier try. The size label is borrowed for the success
  // message until the next ShowTransportLines writes the size again.
  ui->lblProblem->hide();
  ui->lblBodySize->setText(QStringLiteral("Saved as %1").arg(QFileInfo(path).fileName()));
  return {};
}

// Passing nullopt makes the text box the source again. The label's words are set only with a body,
// since ShowBodySource hides the label otherwise.
void TCustomQuery::KeepExactBody(std::optional<std::string> body) {
  exactBody_ = std::move(body);
  if (exactBody_)
    ui->lblExactBody->setText(
        QStringLiteral("The body holds bytes this box cannot show as they are (a NUL, a bare "
                       "CR or bytes that are not UTF-8). It is sent and saved exactly as "
                       "opened; the box shows it only."));
  ShowBodySource();
}

void TCustomQuery::ShowBodySource() {
  const bool file = !bodyFile_.isEmpty();
  ui->btnBodyText->setVisible(file);
  // The text stays for a return to it, but is not what goes.
  ui->QueryText->setEnabled(!file);
  // Read-only follows the kept bytes even while a file is chosen, so that going back to the text
  // does not open them to typing.
  ui->QueryText->setReadOnly(exactBody_.has_value());
  // Line ends apply to the text box alone, matching what Draft reports.
  ui->LineEnds->setEnabled(!file && !exactBody_);
  // The kept bytes go again once the text is chosen again.
  const bool exact = exactBody_.has_value() && !file;
  ui->lblExactBody->setVisible(exact);
  ui->btnEditBody->setVisible(exact);
}

void TCustomQuery::AddHeaderRow(const THeaderRow& row) {
  // A half-made row must not redo the greyed rows above it: that moved the
  // row before its value came, and the value was lost.
  const QSignalBlocker quiet(ui->HeaderTable);
  // New rows go to the end, so the greyed rows remain one block from row 0. As signals are
  // blocked, a caller that adds filled rows has to run ShowTransportLines afterwards, as SetDraft
  // does.
  const int at = ui->HeaderTable->rowCount();
  ui->HeaderTable->insertRow(at);
  ui->HeaderTable->setItem(at, 0, new QTableWidgetItem(Q(row.Name)));
  ui->HeaderTable->setItem(at, 1, new QTableWidgetItem(Q(row.Value)));
}

// Asks TransportLines what would be added to the current draft, then fits the top of the table to
// the answer and refreshes the size and left-out labels. It reads the user's rows through Draft
// but does not rewrite them.
void TCustomQuery::ShowTransportLines() {
  TRequestDraft draft = Draft();
  const std::optional<std::uint64_t> fileSize =
      bodyFile_.isEmpty() ? std::nullopt : std::optional<std::uint64_t>(QFileInfo(bodyFile_).size());
  const TLineList lines = TransportLines(draft, url_, fileSize);
  // The request line is not a header: it stays out of the table.
  const int wanted = static_cast<int>(lines.size()) - 1;
  QTableWidget* table = ui->HeaderTable;
  // itemChanged is connected to this very method, so each setItem below would otherwise call it
  // again.
  const QSignalBlocker quiet(table);  // the greyed rows written here are no edit
  // Rows are taken away or put in at the top, which shifts the user's rows as a whole. Going from
  // 3 greyed rows to 5 moves the first user row from index 3 to 5. Which greyed row goes does not
  // matter, as all of them are written anew below.
  while (transportRows_ > wanted) {
    table->removeRow(0);
    --transportRows_;
  }
  while (transportRows_ < wanted) {
    table->insertRow(0);
    ++transportRows_;
  }
  const QBrush grey = palette().brush(QPalette::Disabled, QPalette::Text);
  for (int i = 0; i < wanted; ++i) {
    const std::string& line = lines[static_cast<std::size_t>(i) + 1];
    // In "Host: example.org" the colon is at 4, so the name is the first 4 characters and the
    // value starts at 6, past the space. A line without a colon becomes a name with an empty
    // value.
    const std::size_t colon = line.find(':');
    const std::string name = line.substr(0, colon);
    const std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 2);
    for (int column = 0; column < 2; ++column) {
      auto* item = new QTableWidgetItem(Q(column == 0 ? name : value));
      // Enabled but neither editable nor selectable, unlike the user's rows, which keep the
      // default flags.
      item->setFlags(Qt::ItemIsEnabled);
      item->setForeground(grey);
      item->setToolTip(QStringLiteral("Added by the transport"));
      // The table owns the item and deletes the one it replaces.
      table->setItem(i, column, item);
    }
  }
  // An empty file still has a size, 0, so it is reported as coming from the file.
  ui->lblBodySize->setText(QStringLiteral("Body: %1 bytes%2")
                               .arg(fileSize ? *fileSize : DraftBody(draft).size())
                               .arg(fileSize ? QStringLiteral(" from the file, read when sent") : QString()));
  // Save Request says beforehand which rows it leaves out.
  TLineList leftOut;
  // Run for the names it collects in leftOut; the request file it returns is dropped.
  RequestFileOf(BuildRequest(draft, url_), &leftOut);
  ui->lblLeftOut->setVisible(!leftOut.empty());
  if (!leftOut.empty())
    ui->lblLeftOut->setText(
        QStringLiteral("Save Request leaves out the %1 %2: a request file is shared, a secret "
                       "is not.")
            .arg(NameList(leftOut), leftOut.size() == 1 ? QStringLiteral("row") : QStringLiteral("rows")));
}

}  // namespace halvorn
