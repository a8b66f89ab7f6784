/*
 * Passes the URL field's text through ReadUrl and rewrites the field only when the reader changed
 * the text.
 */
#include "app/checkflow/url_field.h"

#include <QLineEdit>

#include "app/lineview/memo_text.h"

namespace halvorn {

TUrl ReadUrlField(QLineEdit* field, const TUrlRules& rules) {
  const std::string typed = QStringToBytes(field->text());
  TUrl url = ReadUrl(typed, rules);
  if (url.Text != typed) field->setText(BytesToQString(url.Text));
  return url;
}

}  // namespace halvorn
