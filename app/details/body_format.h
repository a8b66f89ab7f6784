#pragma once
// The response body made readable: XML re-indented with every namespace
// declaration, prefix, attribute, text and CDATA section kept; JSON indented
// with its keys in the server's order and every token as sent. Anything
// else, and anything that does not parse, stays as it came.
#include <QByteArray>
#include <QString>
#include <string>

#include "base/text.h"

namespace halvorn {

struct TFormattedBody {
  enum TKind { kPlain, kXml, kJson };
  TKind Kind = kPlain;
  bool Formatted = false;  // false: Text is the body as it came
  QString Text;
  QString Reason;          // why an XML or JSON body stayed raw
};

// The kind by the Content-Type (…xml, …json), else by the first byte.
TFormattedBody::TKind BodyKind(const QByteArray& body, const QByteArray& contentType);
TFormattedBody FormatBody(const QByteArray& body, const QByteArray& contentType);

// The value of the last Content-Type line among header lines; empty when none.
std::string ContentTypeOf(const TLineList& headerLines);

}  // namespace halvorn
