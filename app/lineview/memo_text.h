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
#include "format/json_writer.h"

namespace halvorn {

struct TMemoText {
  QString Text;      // the lines joined by LF, no break after the last
  QByteArray Bytes;  // the same lines as raw bytes; empty when Text is exact
};

TMemoText LinesToMemoText(const TLineList& lines);
QString BytesToQString(std::string_view bytes);
std::string QStringToBytes(const QString& text);

// How bytes map onto the characters shown for them: a valid UTF-8 sequence
// is one character (two UTF-16 units above U+FFFF), any other byte one.
// Units16 counts the UTF-16 units shown for the bytes; ByteOfUnit gives the
// offset of the first sequence boundary at or after `unit` units (the size
// when there are fewer). IsValidUtf8 is format/json_writer.h's.
std::size_t Units16(std::string_view bytes);
std::size_t ByteOfUnit(std::string_view bytes, std::size_t unit);
// The start of the sequence before `offset` (0 at 0) and the end of the one
// that starts at `offset` (the size at the end).
std::size_t PreviousBoundary(std::string_view bytes, std::size_t offset);
std::size_t NextBoundary(std::string_view bytes, std::size_t offset);

}  // namespace halvorn
