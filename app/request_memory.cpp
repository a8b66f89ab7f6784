/*
 * Saves a request draft in QSettings and reads it back. RememberDraft replaces the whole stored
 * group on each call, and RememberedDraft takes the "method" key as the sign that a draft was
 * stored. The two must agree on the key names and on the layout of the row array. Versions without
 * a settings argument do the same on the settings ProgramSettings opens.
 */
#include "app/request_memory.h"

#include <QCoreApplication>
#include <QSettings>
#include <memory>

#include "base/text.h"

namespace halvorn {

namespace {

const QString kGroup = QStringLiteral("RequestEditor");

// Q and S are a pair: both treat the std::string as UTF-8. For a key that is absent, S gives an
// empty string.
QString Q(const std::string& bytes) { return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())); }
std::string S(const QVariant& value) { return value.toString().toStdString(); }

bool IsSecretRow(const THeaderRow& row) {
  // Header names ignore case, and the editor's text may carry spaces, so " authorization " has to
  // match too.
  const std::string name = UpperCase(Trim(row.Name));
  return name == "AUTHORIZATION" || name == "PROXY-AUTHORIZATION";
}

// The program's settings; a default QSettings reads nothing while no
// organization name is set.
std::unique_ptr<QSettings> ProgramSettings() {
  const QString organization = QCoreApplication::organizationName();
  return std::make_unique<QSettings>(organization.isEmpty() ? QStringLiteral("Halvorn") : organization,
                                     QCoreApplication::applicationName());
}

}  // namespace

void RememberDraft(QSettings& settings, const TRequestDraft& draft) {
  settings.beginGroup(kGroup);
  // Removing the empty key clears everything in the current group. Without this, saving one row
  // after three would leave the old rows' entries behind in the settings.
  settings.remove(QString());
  settings.setValue(QStringLiteral("method"), Q(draft.Method));
  settings.setValue(QStringLiteral("depth"), Q(draft.Depth));
  settings.setValue(QStringLiteral("text"), Q(draft.Text));
  settings.setValue(QStringLiteral("crlf"), draft.CrLf);
  settings.setValue(QStringLiteral("contentType"), Q(draft.ContentType));
  settings.setValue(QStringLiteral("http11"), draft.Http11);
  // No size is given, so endArray stores one based on the highest index set.
  settings.beginWriteArray(QStringLiteral("rows"));
  int index = 0;
  for (const THeaderRow& row : draft.Rows) {
    if (IsSecretRow(row)) continue;
    // The index advances only for rows that are written. With a secret row between two others,
    // those get 0 and 1; a gap would be read back as an empty row.
    settings.setArrayIndex(index++);
    settings.setValue(QStringLiteral("name"), Q(row.Name));
    settings.setValue(QStringLiteral("value"), Q(row.Value));
  }
  settings.endArray();
  settings.endGroup();
  // Writes the values out now, not at some later turn of the event loop.
  settings.sync();
}

std::optional<TRequestDraft> RememberedDraft(QSettings& settings) {
  settings.beginGroup(kGroup);
  std::optional<TRequestDraft> draft;
  // RememberDraft writes this key every time, so its absence means nothing was stored. Once it is
  // there, any other missing key reads as empty or false, not as the default in TRequestDraft.
  if (settings.contains(QStringLiteral("method"))) {
    draft.emplace();
    draft->Method = S(settings.value(QStringLiteral("method")));
    draft->Depth = S(settings.value(QStringLiteral("depth")));
    draft->Text = S(settings.value(QStringLiteral("text")));
    draft->CrLf = settings.value(QStringLiteral("crlf")).toBool();
    draft->ContentType = S(settings.value(QStringLiteral("contentType")));
    draft->Http11 = settings.value(QStringLiteral("http11")).toBool();
    const int rows = settings.beginReadArray(QStringLiteral("rows"));
    for (int i = 0; i < rows; ++i) {
      settings.setArrayIndex(i);
      draft->Rows.push_back({S(settings.value(QStringLiteral("name"))), S(settings.value(QStringLiteral("value")))});
    }
    settings.endArray();
  }
  // Reached with or without a stored draft, so the caller gets the settings back in the group they
  // were in.
  settings.endGroup();
  return draft;
}

// The temporary settings object lives until the end of the full expression, so it is still valid
// throughout the call.
void RememberDraft(const TRequestDraft& draft) { RememberDraft(*ProgramSettings(), draft); }

TRequestDraft RememberedDraftOrDefault() { return RememberedDraft(*ProgramSettings()).value_or(TRequestDraft{}); }

}  // namespace halvorn
