/*
 * Decides whether a body is XML, JSON or neither, and lays out the first two. XML must pass a
 * well-formedness check before LayOutXml sees it, while JSON goes straight to LayOutJson, which
 * reports its own errors. The results are built by Stays, which keeps the bytes and gives a
 * reason, or by Done, which takes over the laid-out text; plain bodies are copied without a
 * reason. The layout functions signal a cancel by failing with an empty reason.
 */
#include "app/details/body_format.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <optional>

#include "format/json_layout.h"
#include "format/xml_check.h"
#include "format/xml_layout.h"

namespace halvorn {

namespace {

// Copies nothing: the view holds only while the array lives unchanged.
std::string_view View(const QByteArray& bytes) { return {bytes.constData(), static_cast<std::size_t>(bytes.size())}; }

// The formatter reads markup byte by byte: encodings that are not a superset
// of ASCII stay as they came.
bool WideEncoding(const QByteArray& body) {
  // The first two tests find the byte order marks. Without a mark, a zero among the first two
  // bytes gives the encoding away: "<" in UTF-16 is 00 3C or 3C 00.
  return body.startsWith("\xFE\xFF") || body.startsWith("\xFF\xFE") ||
         (body.size() >= 2 && (body[0] == 0 || body[1] == 0));
}

// Well-formedness by Qt's reader, for encodings the streaming check does not
// read (Qt decodes many more). Empty when well-formed; "cancelled" flags a stop.
std::optional<QString> QtXmlError(const QByteArray& body, TFormatControl* control, bool& cancelled) {
  // Through a device the reader decodes a block at a time, not the whole.
  QBuffer device;
  device.setData(body);
  device.open(QIODevice::ReadOnly);
  QXmlStreamReader reader(&device);
  // Only a scale for the progress: characterOffset() counts characters, so a body with multi-byte
  // characters ends below this total.
  const auto units = static_cast<std::size_t>(body.size());  // about one character a byte
  std::size_t tokens = 0;
  while (!reader.atEnd()) {
    reader.readNext();
    // The control is asked at tokens 4096, 8192 and so on, which keeps its cost small and still
    // lets a cancel through.
    if (control != nullptr && ++tokens % 4096 == 0 &&
        !control->Report(static_cast<std::size_t>(reader.characterOffset()), units, 0, 400)) {
      // The empty string returned with the flag is not nullopt, so the caller stops here and does
      // not take the body for well-formed.
      cancelled = true;
      return QString();
    }
  }
  if (!reader.hasError()) return std::nullopt;
  return QStringLiteral("Not well-formed XML (line %1, column %2): %3")
      .arg(reader.lineNumber())
      .arg(reader.columnNumber())
      .arg(reader.errorString());
}

// Well-formedness by the streaming parser, at its speed and in the memory
// of the open elements. Empty when well-formed.
std::optional<QString> XmlError(const QByteArray& body, TFormatControl* control, bool& cancelled) {
  const std::optional<TXmlFault> fault = CheckXml(View(body), control, 0, 400, cancelled);
  if (!fault) return std::nullopt;
  // An unknown encoding is no verdict on the body: Qt's reader starts again from the first byte
  // and decides.
  if (fault->UnknownEncoding) return QtXmlError(body, control, cancelled);
  return QStringLiteral("Not well-formed XML (line %1, column %2): %3")
      .arg(static_cast<qulonglong>(fault->Line))
      .arg(static_cast<qulonglong>(fault->Column))
      .arg(QString::fromStdString(fault->Message));
}

// A cancel outranks the reason passed in. Formatted stays false, which tells the caller that Text
// is the raw body.
TFormattedBody Stays(TFormattedBody::TKind kind, const QByteArray& body, QString reason, bool cancelled) {
  TFormattedBody out;
  out.Kind = kind;
  out.Cancelled = cancelled;
  out.Reason = cancelled ? QStringLiteral("Formatting was cancelled.") : std::move(reason);
  out.Text.assign(View(body));
  return out;
}

TFormattedBody Done(TFormattedBody::TKind kind, TLaidOut laidOut) {
  TFormattedBody out;
  out.Kind = kind;
  out.Formatted = true;
  out.Text = std::move(laidOut.Text);
  out.Depths = std::move(laidOut.Depths);
  return out;
}

TFormattedBody FormatXml(const QByteArray& body, TFormatControl* control) {
  constexpr auto kind = TFormattedBody::kXml;
  if (WideEncoding(body))
    return Stays(kind, body, QStringLiteral("XML in UTF-16 or UTF-32 is shown as it came."), false);
  bool cancelled = false;
  if (const std::optional<QString> error = XmlError(body, control, cancelled))
    return Stays(kind, body, *error, cancelled);
  std::string reason;
  std::optional<TLaidOut> laidOut = LayOutXml(View(body), control, reason);
  // An empty reason is passed on as cancelled, and the text built from it here is then dropped.
  if (!laidOut)
    return Stays(kind, body, QStringLiteral("XML not laid out: %1").arg(QString::fromStdString(reason)),
                 reason.empty());
  return Done(kind, std::move(*laidOut));
}

TFormattedBody FormatJson(const QByteArray& body, TFormatControl* control) {
  std::string reason;
  std::optional<TLaidOut> laidOut = LayOutJson(View(body), control, reason);
  if (!laidOut) return Stays(TFormattedBody::kJson, body, QString::fromStdString(reason), reason.empty());
  return Done(TFormattedBody::kJson, std::move(*laidOut));
}

}  // namespace

// The Content-Type outranks the content: a body sent as application/json is treated as JSON even
// if it starts with "<". The test for "xml" comes first, so image/svg+xml is XML.
TFormattedBody::TKind BodyKind(const QByteArray& body, const QByteArray& contentType) {
  const QByteArray type = contentType.toLower();
  if (type.contains("xml")) return TFormattedBody::kXml;
  if (type.contains("json")) return TFormattedBody::kJson;
  // Looks past leading whitespace, but within the first 64 bytes only; a body with more whitespace
  // than that counts as plain.
  const QByteArray start = body.left(64).trimmed();
  if (start.startsWith('<')) return TFormattedBody::kXml;
  if (start.startsWith('{') || start.startsWith('[')) return TFormattedBody::kJson;
  return TFormattedBody::kPlain;
}

TFormattedBody FormatBody(const QByteArray& body, const QByteArray& contentType, TFormatControl* control) {
  switch (BodyKind(body, contentType)) {
    case TFormattedBody::kXml:
      return FormatXml(body, control);
    case TFormattedBody::kJson:
      return FormatJson(body, control);
    case TFormattedBody::kPlain:
      break;
  }
  TFormattedBody out;
  out.Text.assign(View(body));
  return out;
}

}  // namespace halvorn
