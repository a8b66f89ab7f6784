#pragma once
// The response body made readable by layout alone: XML one element per line,
// JSON one member per line, with every byte of every token as the server sent
// it (entity spellings, attribute quoting, key order, number spellings,
// escapes). Deleting the whitespace-only runs between tags (for JSON, the
// whitespace outside strings) from the formatted text and from the body gives
// the same bytes. Anything else, and anything that does not parse, stays as
// it came. Formatting is linear in its input and may run on any thread.
#include <QByteArray>
#include <QString>
#include <string>

#include "base/text.h"
#include "format/format_control.h"
#include "format/line_depths.h"

namespace halvorn {

struct TFormattedBody {
  enum TKind { kPlain, kXml, kJson };
  TKind Kind = kPlain;
  bool Formatted = false;  // false: Text is the body as it came
  bool Cancelled = false;
  std::string Text;    // bytes, as the body's are
  TLineDepths Depths;  // the true depth of each line begun by the formatter
  QString Reason;      // why an XML or JSON body stayed raw
};

// The kind by the Content-Type (…xml, …json), else by the first byte.
TFormattedBody::TKind BodyKind(const QByteArray& body, const QByteArray& contentType);
// control, when given, follows the progress and can stop the work.
TFormattedBody FormatBody(const QByteArray& body, const QByteArray& contentType, TFormatControl* control = nullptr);

}  // namespace halvorn
