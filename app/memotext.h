#pragma once
// Response bytes on their way into the window. Valid UTF-8 is shown as text;
// a byte that is not part of a valid UTF-8 sequence is shown as the Latin-1
// character of the same value, and the exact bytes are kept beside the text so
// that a copy to the clipboard can hand them over unchanged.
#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

#include "base/text.h"

namespace halvorn {

struct TMemoText {
  QString Text;      // the lines joined by LF, no break after the last
  QByteArray Bytes;  // the same lines as raw bytes; empty when Text is exact
};

TMemoText LinesToMemoText(const TLineList& lines);
QString BytesToQString(std::string_view bytes);
std::string QStringToBytes(const QString& text);

}  // namespace halvorn
