/*
 * Turns what the multistatus reader found into display text: a note for one response and a reason
 * for a body that could not be read. The note is built by scanning the address data of a
 * response's propstats through the vCard parser, with the status line as the fallback.
 */
#include "app/details/multistatus.h"

#include <QStringList>

#include "app/lineview/memo_text.h"

namespace halvorn {

QString ResponseNote(const TDavResponse& response) {
  QString name, email;
  for (const TDavPropstat& propstat : response.Propstats)
    for (const TDavProperty& property : propstat.Properties)
      if (name.isEmpty() && property.Namespace == kCardDavNs && property.Name == "address-data")
        VcardNameAndEmail(BytesToQString(property.Value), name, email);
  QStringList card;
  if (!name.isEmpty()) card << name;
  if (!email.isEmpty()) card << QLatin1Char('<') + email + QLatin1Char('>');
  return card.isEmpty() ? BytesToQString(response.Status) : card.join(QLatin1Char(' '));
}

QString MultistatusProblem(const TMultistatus& read) {
  // A root of another kind is named first, as soon as it is read.
  if (!read.Root.empty() && !read.IsMultistatus()) return QStringLiteral("The body is not a DAV:multistatus");
  // The reader's own error outranks a stop, so a body that was both broken and interrupted reports
  // the error.
  if (read.Problem != TReadProblem::None) return BytesToQString(read.Error);
  if (read.Stopped) return QStringLiteral("Reading was stopped");
  return {};
}

void VcardNameAndEmail(const QString& vcard, QString& name, QString& email) {
  QString unfolded = vcard;
  // Unfolding has to come before the split, or a folded value would lose everything after its
  // first line.
  unfolded.replace(QStringLiteral("\r\n "), QString()).replace(QStringLiteral("\r\n\t"), QString());
  unfolded.replace(QStringLiteral("\n "), QString()).replace(QStringLiteral("\n\t"), QString());
  for (const QString& raw : unfolded.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0) continue;
    // Parameters go first, then any group prefix: "item1.EMAIL;TYPE=work" becomes "ITEM1.EMAIL",
    // then "EMAIL".
    QString key = line.left(colon).section(QLatin1Char(';'), 0, 0).toUpper();
    key = key.section(QLatin1Char('.'), -1);  // "item1.EMAIL"
    if (key == QLatin1StringView("FN") && name.isEmpty())
      name = line.mid(colon + 1);
    else if (key == QLatin1StringView("EMAIL") && email.isEmpty())
      email = line.mid(colon + 1);
  }
}

}  // namespace halvorn
