#include "app/urlcheck.h"

#include <QLineEdit>

#include "app/memotext.h"

namespace halvorn {

TUrl ReadUrlField(QLineEdit* field, const TUrlRules& rules) {
  const std::string typed = QStringToBytes(field->text());
  TUrl url = ReadUrl(typed, rules);
  if (url.Text != typed) field->setText(BytesToQString(url.Text));
  return url;
}

}  // namespace halvorn
