/*
 * Adds a missing scheme to the field's text and leaves cursor and undo history alone when nothing
 * changes.
 */
#include "app/urlcheck.h"

#include <QLineEdit>

#include "app/memotext.h"
#include "http/url.h"

namespace halvorn {

void ShowUrlAsRead(QLineEdit* field, const char* scheme) {
  const std::string typed = QStringToBytes(field->text());
  const std::string read = WithDefaultScheme(typed, scheme);
  if (read != typed) field->setText(BytesToQString(read));
}

}  // namespace halvorn
