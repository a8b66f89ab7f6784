/*
 * Reads a multistatus body as a stream of XML tokens, without a document tree. ParseMultistatus()
 * walks the responses and passes each down through ReadResponse(), ReadPropstat() and
 * ElementValue(). Every level must leave the reader on the end of its own element, or the caller's
 * loop would lose its place among the siblings. Malformed XML makes all these loops end quietly,
 * and the top level then asks the reader for the error.
 */
#include "app/details/multistatus.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace halvorn {

namespace {

const QString kDav = QStringLiteral("DAV:");
const QString kCardDav = QStringLiteral("urn:ietf:params:xml:ns:carddav");

// Compares the namespace and the local name, so the prefix a server chose does not matter.
bool IsDav(const QXmlStreamReader& reader, const char* name) {
  return reader.namespaceUri() == kDav && reader.name() == QLatin1StringView(name);
}

// The content of the current element: its text when it has no child
// elements, else its children written as compact XML. Leaves the reader on
// the element's end.
QString ElementValue(QXmlStreamReader& reader) {
  QString xml;
  QString text;
  QXmlStreamWriter writer(&xml);
  int depth = 0;
  bool children = false;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::StartElement) {
      children = true;
      ++depth;
      // Prefixes stay as sent, but namespace declarations are not among the reader's attributes
      // and so do not appear in the value.
      writer.writeStartElement(reader.qualifiedName().toString());
      for (const QXmlStreamAttribute& attribute : reader.attributes())
        writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
    } else if (token == QXmlStreamReader::EndElement) {
      // An end tag at depth 0 is the element's own; those of children have brought depth back down
      // from 1 or more.
      if (depth == 0) break;
      --depth;
      writer.writeEndElement();
    } else if (token == QXmlStreamReader::Characters) {
      // Text directly inside the element counts only if no child turns up. Blank text between
      // nested elements is dropped, which keeps the XML compact.
      if (depth == 0)
        text += reader.text();
      else if (!reader.isWhitespace())
        writer.writeCharacters(reader.text().toString());
    }
  }
  return children ? xml : text.trimmed();
}

// Reads the propstat whose start the reader is on.
TDavPropstat ReadPropstat(QXmlStreamReader& reader, TDavResponse& response) {
  TDavPropstat propstat;
  while (reader.readNextStartElement()) {
    if (IsDav(reader, "status")) {
      propstat.Status = reader.readElementText().trimmed();
    } else if (IsDav(reader, "prop")) {
      while (reader.readNextStartElement()) {
        TDavProperty property{reader.namespaceUri().toString(), reader.name().toString(), {}};
        const bool addressData = property.Namespace == kCardDav && property.Name == QLatin1StringView("address-data");
        property.Value = ElementValue(reader);
        // Once a name is found, later address data in the same response is not looked at.
        if (addressData && response.VcardName.isEmpty())
          VcardNameAndEmail(property.Value, response.VcardName, response.VcardEmail);
        propstat.Properties.append(property);
      }
    } else {
      // Without the skip, the next read would step into this element's children and could take a
      // nested element for one of the propstat's own.
      reader.skipCurrentElement();
    }
  }
  return propstat;
}

TDavResponse ReadResponse(QXmlStreamReader& reader) {
  TDavResponse response;
  while (reader.readNextStartElement()) {
    if (IsDav(reader, "href"))
      response.Hrefs.append(reader.readElementText().trimmed());
    else if (IsDav(reader, "status"))
      response.Status = reader.readElementText().trimmed();
    else if (IsDav(reader, "propstat"))
      response.Propstats.append(ReadPropstat(reader, response));
    else
      reader.skipCurrentElement();
  }
  return response;
}

}  // namespace

int StatusCodeOf(const QString& statusLine) {
  const QStringList parts = statusLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // A second part that is not a number also gives 0, as toInt() does on failure.
  return parts.size() >= 2 ? parts[1].toInt() : 0;
}

void VcardNameAndEmail(const QString& vcard, QString& name, QString& email) {
  QString unfolded = vcard;
  // A line break followed by a blank or tab continues the line before. The CR LF forms must go
  // first: removing "\n " alone would leave the CR inside the value.
  unfolded.replace(QStringLiteral("\r\n "), QString()).replace(QStringLiteral("\r\n\t"), QString());
  unfolded.replace(QStringLiteral("\n "), QString()).replace(QStringLiteral("\n\t"), QString());
  for (const QString& raw : unfolded.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0) continue;
    // Drops parameters, then the group: "item1.EMAIL;TYPE=work" becomes "ITEM1.EMAIL" and then
    // "EMAIL".
    QString key = line.left(colon).section(QLatin1Char(';'), 0, 0).toUpper();
    key = key.section(QLatin1Char('.'), -1);  // "item1.EMAIL"
    if (key == QLatin1StringView("FN") && name.isEmpty())
      name = line.mid(colon + 1);
    else if (key == QLatin1StringView("EMAIL") && email.isEmpty())
      email = line.mid(colon + 1);
  }
}

TMultistatus ParseMultistatus(const QByteArray& body, const std::function<bool(TDavResponse&&)>& take) {
  TMultistatus out;
  // Through a device the reader decodes the body a block at a time: the
  // first responses come at once and no decoded copy of the whole is made.
  QBuffer device;
  device.setData(body);
  device.open(QIODevice::ReadOnly);
  QXmlStreamReader reader(&device);
  if (!reader.readNextStartElement() || !IsDav(reader, "multistatus")) {
    out.Error = reader.hasError() ? reader.errorString() : QStringLiteral("The body is not a DAV:multistatus");
    return out;
  }
  while (reader.readNextStartElement()) {
    if (!IsDav(reader, "response")) {
      reader.skipCurrentElement();
      continue;
    }
    // If the XML breaks off inside a response, the part read so far is still handed to take, and
    // the error is reported after it.
    TDavResponse response = ReadResponse(reader);
    // The counts are taken before the response is moved into take.
    out.HrefCount += static_cast<int>(response.Hrefs.size());
    for (const TDavPropstat& propstat : response.Propstats) {
      const int code = StatusCodeOf(propstat.Status);
      // A missing or unreadable status line gives code 0 and so counts as failed.
      if (code < 200 || code > 299) ++out.FailedPropstats;
    }
    if (!take(std::move(response))) {
      out.Error = QStringLiteral("Reading was stopped");
      return out;
    }
  }
  // The loop ends the same way at the closing tag and on an error; only this test tells them
  // apart.
  if (reader.hasError()) {
    out.Error = QStringLiteral("Not well-formed XML (line %1): %2").arg(reader.lineNumber()).arg(reader.errorString());
    return out;
  }
  out.Valid = true;
  return out;
}

TMultistatus ParseMultistatus(const QByteArray& body) {
  QList<TDavResponse> responses;
  TMultistatus out = ParseMultistatus(body, [&responses](TDavResponse&& response) {
    responses.append(std::move(response));
    return true;
  });
  // Responses read before an error are kept, so the list may be filled although Valid is false.
  out.Responses = std::move(responses);
  return out;
}

}  // namespace halvorn
