#include "app/details/body_format.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace halvorn {

namespace {

QString Raw(const QByteArray& body) { return QString::fromUtf8(body); }

TFormattedBody FormatXml(const QByteArray& body) {
  TFormattedBody out;
  out.Kind = TFormattedBody::kXml;
  QXmlStreamReader reader(body);
  QString text;
  QXmlStreamWriter writer(&text);
  writer.setAutoFormatting(true);
  writer.setAutoFormattingIndent(2);
  // Whitespace between elements is layout and is redone; whitespace that is
  // an element's whole content is data and stays.
  QString pendingBlank;
  bool afterStart = false;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::Characters && reader.isWhitespace() && !reader.isCDATA()) {
      pendingBlank = reader.text().toString();
      continue;
    }
    if (token == QXmlStreamReader::EndElement && afterStart && !pendingBlank.isEmpty()) {
      writer.writeCharacters(pendingBlank);
    }
    pendingBlank.clear();
    afterStart = token == QXmlStreamReader::StartElement;
    switch (token) {
      case QXmlStreamReader::StartDocument:
        if (!reader.documentVersion().isEmpty()) {
          text += QStringLiteral("<?xml version=\"") + reader.documentVersion().toString() + QLatin1Char('"');
          if (!reader.documentEncoding().isEmpty())
            text += QStringLiteral(" encoding=\"") + reader.documentEncoding().toString() + QLatin1Char('"');
          if (reader.isStandaloneDocument()) text += QStringLiteral(" standalone=\"yes\"");
          text += QStringLiteral("?>");
        }
        break;
      case QXmlStreamReader::DTD: writer.writeDTD(reader.text().toString()); break;
      case QXmlStreamReader::StartElement:
        // Written by qualified name, declarations as the attributes they
        // were: prefixes stay exactly as the server chose them.
        writer.writeStartElement(reader.qualifiedName().toString());
        for (const QXmlStreamNamespaceDeclaration& ns : reader.namespaceDeclarations()) {
          const QString name = ns.prefix().isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + ns.prefix().toString();
          writer.writeAttribute(name, ns.namespaceUri().toString());
        }
        for (const QXmlStreamAttribute& attribute : reader.attributes()) {
          writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
        }
        break;
      case QXmlStreamReader::EndElement: writer.writeEndElement(); break;
      case QXmlStreamReader::Characters:
        if (reader.isCDATA()) writer.writeCDATA(reader.text().toString());
        else writer.writeCharacters(reader.text().toString());
        break;
      case QXmlStreamReader::Comment: writer.writeComment(reader.text().toString()); break;
      case QXmlStreamReader::ProcessingInstruction:
        writer.writeProcessingInstruction(reader.processingInstructionTarget().toString(),
                                          reader.processingInstructionData().toString());
        break;
      case QXmlStreamReader::EntityReference: writer.writeEntityReference(reader.name().toString()); break;
      default: break;
    }
  }
  if (reader.hasError()) {
    out.Text = Raw(body);
    out.Reason = QStringLiteral("Not well-formed XML (line %1, column %2): %3")
                     .arg(reader.lineNumber())
                     .arg(reader.columnNumber())
                     .arg(reader.errorString());
    return out;
  }
  if (text.startsWith(QLatin1Char('\n'))) text.remove(0, 1);
  out.Text = text;
  out.Formatted = true;
  return out;
}

// Indents JSON that QJsonDocument accepted. The document itself is not
// written back: it would sort the keys and round the numbers.
QString IndentJson(const QByteArray& body) {
  QString out;
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  const auto newline = [&out, &depth] { out += QLatin1Char('\n') + QString(depth * 2, QLatin1Char(' ')); };
  const QString text = QString::fromUtf8(body).trimmed();
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (inString) {
      out += c;
      if (escaped) escaped = false;
      else if (c == QLatin1Char('\\')) escaped = true;
      else if (c == QLatin1Char('"')) inString = false;
      continue;
    }
    switch (c.unicode()) {
      case '"': inString = true; out += c; break;
      case '{':
      case '[': {
        // An empty object or array stays on one line.
        qsizetype j = i + 1;
        while (j < text.size() && text[j].isSpace()) ++j;
        if (j < text.size() && text[j] == QChar(c == QLatin1Char('{') ? '}' : ']')) {
          out += c;
          out += text[j];
          i = j;
          break;
        }
        out += c;
        ++depth;
        newline();
        break;
      }
      case '}':
      case ']': --depth; newline(); out += c; break;
      case ',': out += c; newline(); break;
      case ':': out += QStringLiteral(": "); break;
      case ' ': case '\t': case '\n': case '\r': break;
      default: out += c;
    }
  }
  return out;
}

TFormattedBody FormatJson(const QByteArray& body) {
  TFormattedBody out;
  out.Kind = TFormattedBody::kJson;
  QJsonParseError error{};
  QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError) {
    out.Text = Raw(body);
    out.Reason = QStringLiteral("Not valid JSON (at byte %1): %2").arg(error.offset).arg(error.errorString());
    return out;
  }
  out.Text = IndentJson(body);
  out.Formatted = true;
  return out;
}

}  // namespace

TFormattedBody::TKind BodyKind(const QByteArray& body, const QByteArray& contentType) {
  const QByteArray type = contentType.toLower();
  if (type.contains("xml")) return TFormattedBody::kXml;
  if (type.contains("json")) return TFormattedBody::kJson;
  const QByteArray start = body.left(64).trimmed();
  if (start.startsWith('<')) return TFormattedBody::kXml;
  if (start.startsWith('{') || start.startsWith('[')) return TFormattedBody::kJson;
  return TFormattedBody::kPlain;
}

std::string ContentTypeOf(const TLineList& headerLines) {
  for (auto line = headerLines.rbegin(); line != headerLines.rend(); ++line) {
    if (StartsWithNoCase(*line, "Content-Type:")) return Trim(std::string_view(*line).substr(13));
  }
  return {};
}

TFormattedBody FormatBody(const QByteArray& body, const QByteArray& contentType) {
  switch (BodyKind(body, contentType)) {
    case TFormattedBody::kXml: return FormatXml(body);
    case TFormattedBody::kJson: return FormatJson(body);
    case TFormattedBody::kPlain: break;
  }
  TFormattedBody out;
  out.Text = Raw(body);
  return out;
}

}  // namespace halvorn
