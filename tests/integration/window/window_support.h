#pragma once
// What the window tests share: the servers of this run, finding controls,
// answering the credential and custom-query dialogs, and reading the memos.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <string>

#include "tests/gui/gui_test_support.h"

namespace halvorn::integration {

// Why the named server ("apache", "radicale", "lighttpd") cannot be used; empty when it
// was started for this run.
QString MissingServer(const char* name);
bool UnderCI();

// The URL of a path on Apache (plain or TLS), Radicale or lighttpd, on loopback.
QString ApacheUrl(const std::string& path);
QString ApacheTlsUrl(const std::string& path);
QString RadicaleUrl(const std::string& path);
QString RadicaleBookUrl();
QString LighttpdUrl(const std::string& path);
// A value of servers.env, e.g. "digest_password".
QString ServerValue(const std::string& key);

template <typename T>
T* Child(QObject* parent, const char* name) {
  T* found = parent->findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) qFatal("no child %s", name);
  return found;
}

// Fills the credential dialog and presses OK, or presses Cancel.
halvorn::testing::ModalAnswers::Answer AnswerCredentials(const QString& user, const QString& password, bool ok = true);
// Picks the method and depth items of the custom-query dialog, replaces the
// XML text and presses Send.
halvorn::testing::ModalAnswers::Answer AnswerCustomQuery(const QString& method, const QString& depth,
                                                         const QString& text);

// The status codes of the status lines in a header memo's text, in order.
QList<int> StatusLineCodes(const QString& headers);

}  // namespace halvorn::integration

// Skips the running Qt test (fails it under CI=true) when the server is missing.
#define REQUIRE_SERVER(name)                                        \
  do {                                                              \
    const QString why_ = halvorn::integration::MissingServer(name); \
    if (!why_.isEmpty()) {                                          \
      if (halvorn::integration::UnderCI()) QFAIL(qPrintable(why_)); \
      QSKIP(qPrintable(why_));                                      \
    }                                                               \
  } while (0)
