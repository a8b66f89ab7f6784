#pragma once
// A WebDAV 207 Multi-Status answer as a tree: each response's href, each
// propstat's status, each property with its namespace, name and value, and
// for CardDAV address data the vCard's FN and EMAIL.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace halvorn {

struct TDavProperty {
  QString Namespace;
  QString Name;   // local name
  QString Value;  // text, or the XML of its child elements
};

struct TDavPropstat {
  QString Status;  // the status line as sent ("HTTP/1.1 200 OK")
  QList<TDavProperty> Properties;
};

struct TDavResponse {
  QStringList Hrefs;
  QString Status;  // a response-wide status, when the server gave one
  QList<TDavPropstat> Propstats;
  QString VcardName;   // FN of the address data, if any
  QString VcardEmail;  // the first EMAIL
};

struct TMultistatus {
  bool Valid = false;
  QString Error;  // why the body is not a multistatus
  QList<TDavResponse> Responses;
  int HrefCount = 0;
  int FailedPropstats = 0;  // propstats whose status is not 2xx
};

TMultistatus ParseMultistatus(const QByteArray& body);
// The same, handing each response to `take` as soon as it is read instead of
// keeping it (Responses stays empty); reading stops when `take` returns false.
TMultistatus ParseMultistatus(const QByteArray& body, const std::function<bool(TDavResponse&&)>& take);

// The code of a status line ("HTTP/1.1 404 Not Found" -> 404); 0 when none.
int StatusCodeOf(const QString& statusLine);

// FN and the first EMAIL of a vCard, with folded lines joined.
void VcardNameAndEmail(const QString& vcard, QString& name, QString& email);

}  // namespace halvorn
