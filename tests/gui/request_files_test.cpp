// Request files in the window: a file opened in the request editor, saved
// again and sent comes back byte for byte, on disk and on the wire (the same
// bytes as `halvorn --request-file`); the editor says which rows Save
// leaves out; the Requests panel shows the requests folder.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>

#include "app/frmCustomQuery.h"
#include "app/frmMainForm.h"
#include "app/memory/settings_store.h"
#include "app/requests_panel.h"
#include "format/request_file.h"
#include "tests/cli/cli_run.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/gui/gui_test_support.h"

using halvorn::TCustomQuery;
using halvorn::TMainForm;
using halvorn::testing::ModalAnswers;
using halvorn::testing::Script;
using halvorn::testing::ScriptedServer;

namespace {

const std::string kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

template <typename T>
T* Child(QObject* parent, const char* name) {
  T* found = parent->findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) qFatal("no child %s", name);
  return found;
}

QByteArray ReadAll(const QString& path) {
  QFile in(path);
  return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("(unreadable)");
}

bool Write(const QString& path, const std::string& bytes) {
  QFile out(path);
  return out.open(QIODevice::WriteOnly) &&
         out.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

}  // namespace

class RequestFilesTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    halvorn::testing::ForgetWindowState();
    QVERIFY(folder_.isValid());
    halvorn::TSettingsStore::Shared().SetRequestsFolder(folder_.path());
  }

  void openSaveAndSendKeepEveryByte_data() {
    QTest::addColumn<QByteArray>("body");  // the file after its request line and header lines
    QTest::newRow("LF text") << QByteArray(
        "# halvorn-request 1 body=text\nPUT URL HTTP/1.1\nIf-None-Match: *\n"
        "Content-Type: text/vcard\n\nBEGIN:VCARD\nEND:VCARD\n");
    QTest::newRow("CR LF text") << QByteArray(
        "# halvorn-request 1 body=text-crlf\nREPORT URL HTTP/1.1\nDepth: 1\nX-Repeat: a\nX-Repeat: b\n"
        "Content-Type: application/xml\n\n<a/>\n<b/>\n");
    // "a\0b\rc" and "x\ny" (no final line end), as Base64.
    QTest::newRow("a NUL and a bare CR") << QByteArray(
        "# halvorn-request 1 body=base64\nPOST URL HTTP/1.0\nContent-Type: application/octet-stream\n\n"
        "YQBiDWM=\n");
    QTest::newRow("no final line end") << QByteArray(
        "# halvorn-request 1 body=base64\nPUT URL HTTP/1.1\nContent-Type: text/plain\n\neQp5\n");
    QTest::newRow("no body") << QByteArray("# halvorn-request 1 body=none\nDELETE URL HTTP/1.1\nDepth: infinity\n\n");
  }

  void openSaveAndSendKeepEveryByte() {
    QFETCH(QByteArray, body);
    ScriptedServer server({Script().Receive().Send(kAnswer).Close(), Script().Receive().Send(kAnswer).Close()});
    std::string text = body.toStdString();
    text.replace(text.find(" URL "), 5, " " + server.Url("/dav/x?y=1") + " ");
    const QString original = folder_.filePath(QStringLiteral("original.request"));
    const QString saved = folder_.filePath(QStringLiteral("group/saved.request"));
    QVERIFY(QDir(folder_.path()).mkpath(QStringLiteral("group")));
    QVERIFY(Write(original, text));

    TMainForm form;
    form.show();
    bool editorSeen = false;
    ModalAnswers answers({[&](QWidget* modal) {
      auto* editor = qobject_cast<TCustomQuery*>(modal);
      if (editor == nullptr) return false;
      editorSeen = true;
      editor->AskSavePath = [&](const QString& folder) {
        if (folder != folder_.path()) return QString();
        return saved;
      };
      const QString why = editor->SaveRequest();
      if (!why.isEmpty()) qWarning("%s", qPrintable(why));
      Child<QPushButton>(editor, "btnSend")->click();
      return true;
    }});
    form.OpenRequestFile(original);
    QVERIFY(editorSeen);
    QVERIFY(QTest::qWaitFor([&] { return !form.IsBusy(); }, 10000));
    // The window's URL field, empty before, says where the file's request went.
    QCOMPARE(Child<QLineEdit>(&form, "lblEditURL")->text(), QString::fromStdString(server.Url("/dav/x?y=1")));
    // Saved from the editor: the file as it was opened.
    QCOMPARE(ReadAll(saved), QByteArray::fromStdString(text));
    // Sent from the editor: what the command line sends of the same file.
    const halvorn::testing::TCliRun cli = halvorn::testing::RunCli({"--request-file", original.toStdString()});
    server.Wait();
    QCOMPARE(cli.Status, 0);
    QCOMPARE(QByteArray::fromStdString(server.Received(0)), QByteArray::fromStdString(server.Received(1)));
    const std::size_t method = text.find('\n') + 1;
    const std::string requestLine = text.substr(method, text.find(' ', method) - method) + " /dav/x?y=1 HTTP/";
    QVERIFY2(server.Received(0).starts_with(requestLine), server.Received(0).c_str());
  }

  void editorSaysWhichRowsSaveLeavesOut_data() {
    QTest::addColumn<QStringList>("rows");  // names; the secret ones with the value "secret"
    QTest::addColumn<QString>("sentence");  // empty: no sentence shown
    QTest::newRow("none") << QStringList{QStringLiteral("X-Plain")} << QString();
    QTest::newRow("Authorization") << QStringList{QStringLiteral("Authorization"), QStringLiteral("X-Plain")}
                                   << QStringLiteral("Save Request leaves out the Authorization row");
    QTest::newRow("Authorization and Cookie")
        << QStringList{QStringLiteral("Authorization"), QStringLiteral("Cookie"), QStringLiteral("Cookie")}
        << QStringLiteral("Save Request leaves out the Authorization and Cookie rows");
    QTest::newRow("three") << QStringList{QStringLiteral("Cookie"), QStringLiteral("Proxy-Authorization"),
                                          QStringLiteral("Authorization")}
                           << QStringLiteral("leaves out the Cookie, Proxy-Authorization and Authorization rows");
  }

  void editorSaysWhichRowsSaveLeavesOut() {
    QFETCH(QStringList, rows);
    QFETCH(QString, sentence);
    halvorn::TRequestDraft draft;
    draft.Method = "GET";
    for (const QString& name : rows)
      draft.Rows.push_back({name.toStdString(), name == QStringLiteral("X-Plain") ? "plain" : "secret"});
    TCustomQuery editor(nullptr);
    editor.SetDraft(draft, halvorn::ReadUrl("http://alice:urlsecret@127.0.0.1/p", halvorn::kRequestUrl));
    editor.show();
    auto* note = Child<QLabel>(&editor, "lblLeftOut");
    QCOMPARE(note->isVisible(), !sentence.isEmpty());
    if (!sentence.isEmpty()) QVERIFY2(note->text().contains(sentence), qPrintable(note->text()));
    const QString path = folder_.filePath(QStringLiteral("secrets.request"));
    editor.AskSavePath = [&](const QString&) { return path; };
    QCOMPARE(editor.SaveRequest(), QString());
    const QByteArray written = ReadAll(path);
    QVERIFY2(!written.contains("secret"), written.constData());  // urlsecret too
    QVERIFY2(written.contains("GET http://alice@127.0.0.1/p HTTP/1.0\n"), written.constData());
    QCOMPARE(written.contains("X-Plain: plain\n"), rows.contains(QStringLiteral("X-Plain")));
  }

  // A body taken from a file is read at Save, bounded by the body limit,
  // and stored inline: the request file never names the body file.
  void saveRequestStoresABodyFileInline_data() {
    QTest::addColumn<QByteArray>("bytes");  // the body file's
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint64>("limit");
    QTest::addColumn<QString>("first");  // the request file's first line; empty: not saved
    QTest::addColumn<QString>("type");   // its Content-Type line, or the words of the refusal
    QTest::newRow("a vCard of CR LF lines")
        << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:A\r\nEND:VCARD\r\n") << QStringLiteral("card.vcf")
        << quint64(1 << 20) << QStringLiteral("# halvorn-request 1 body=text-crlf")
        << QStringLiteral("Content-Type: text/vcard; charset=utf-8");
    QTest::newRow("bytes with a NUL and a bare CR") << QByteArray("a\0b\rc\xff", 6) << QStringLiteral("blob.bin")
                                                    << quint64(6) << QStringLiteral("# halvorn-request 1 body=base64")
                                                    << QStringLiteral("Content-Type: application/octet-stream");
    QTest::newRow("past the body limit") << QByteArray("0123456789") << QStringLiteral("big.txt") << quint64(9)
                                         << QString() << QStringLiteral("more than the body limit of 9 bytes");
  }

  void saveRequestStoresABodyFileInline() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(quint64, limit);
    QFETCH(QString, first);
    QFETCH(QString, type);
    const QTemporaryDir elsewhere;
    const QString bodyFile = elsewhere.filePath(name);
    QVERIFY(Write(bodyFile, bytes.toStdString()));
    halvorn::TRequestDraft draft;
    draft.Method = "PUT";
    draft.Depth.clear();
    draft.Text = "the text, not sent\n";
    TCustomQuery editor(nullptr);
    editor.SetDraft(draft, halvorn::ReadUrl("http://127.0.0.1/dav/" + name.toStdString(), halvorn::kRequestUrl));
    editor.SetBodyFile(bodyFile);
    editor.SetBodyLimit(limit);
    const QString saved = folder_.filePath(name + QStringLiteral(".request"));
    QFile::remove(saved);
    editor.AskSavePath = [&](const QString&) { return saved; };
    const QString why = editor.SaveRequest();
    if (first.isEmpty()) {
      QVERIFY2(why.contains(type), qPrintable(why));
      QVERIFY(!QFile::exists(saved));
      return;
    }
    QCOMPARE(why, QString());
    const QByteArray text = ReadAll(saved);
    QVERIFY2(text.startsWith((first + QStringLiteral("\n")).toUtf8()), text.constData());
    QVERIFY2(text.contains((type + QStringLiteral("\n")).toUtf8()), text.constData());
    QVERIFY2(!text.contains(elsewhere.path().toUtf8()) && !text.contains("not sent"), text.constData());
    std::string error;
    const std::optional<halvorn::TRequestFile> read = halvorn::ReadRequestFile(text.toStdString(), error);
    QVERIFY2(read, error.c_str());
    QCOMPARE(QByteArray::fromStdString(read->Request.Body), bytes);
    // The body file may go: the request file does not need it.
    QVERIFY(QFile::remove(bodyFile));
    QCOMPARE(QByteArray::fromStdString(halvorn::DraftBody(halvorn::DraftOfRequestFile(*read))), bytes);
  }

  // The editor the window opens bounds a body file by the window's limit.
  void saveRequestKeepsTheWindowsBodyLimit() {
    const QString opened = folder_.filePath(QStringLiteral("put.request"));
    QVERIFY(Write(opened, "# halvorn-request 1 body=none\nPUT http://127.0.0.1:1/x HTTP/1.1\n\n"));
    const QString bodyFile = folder_.filePath(QStringLiteral("ten.txt"));
    QVERIFY(Write(bodyFile, "0123456789"));
    TMainForm form;
    form.show();
    form.SetBodyLimit(9);
    QString why = QStringLiteral("(no editor)");
    ModalAnswers answers({[&](QWidget* modal) {
      auto* editor = qobject_cast<TCustomQuery*>(modal);
      if (editor == nullptr) return false;
      editor->SetBodyFile(bodyFile);
      editor->AskSavePath = [&](const QString&) { return folder_.filePath(QStringLiteral("never.request")); };
      why = editor->SaveRequest();
      Child<QPushButton>(editor, "btnCancel")->click();
      return true;
    }});
    form.OpenRequestFile(opened);
    QVERIFY2(why.contains(QStringLiteral("more than the body limit of 9 bytes")), qPrintable(why));
    QVERIFY(!QFile::exists(folder_.filePath(QStringLiteral("never.request"))));
  }

  // The bytes kept from an opened file, a body file and the text take turns
  // as the body: the controls say which goes, and Use Text brings the kept
  // bytes back, not the box's text.
  void keptBytesAndBodyFileTakeTurns() {
    const QTemporaryDir elsewhere;
    const QString bodyFile = elsewhere.filePath(QStringLiteral("event.ics"));
    QVERIFY(Write(bodyFile, "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"));
    halvorn::TRequestDraft draft;
    draft.Method = "PUT";
    draft.Text = std::string("x\0y\rz", 5);
    TCustomQuery editor(nullptr);
    editor.SetDraft(draft, halvorn::ReadUrl("http://127.0.0.1/dav/", halvorn::kRequestUrl));
    editor.show();
    auto* box = Child<QPlainTextEdit>(&editor, "QueryText");
    auto* note = Child<QLabel>(&editor, "lblExactBody");
    auto* edit = Child<QPushButton>(&editor, "btnEditBody");
    auto* lineEnds = Child<QComboBox>(&editor, "LineEnds");
    auto* useText = Child<QPushButton>(&editor, "btnBodyText");
    const auto state = [&] {
      return QStringList{box->isEnabled() ? QStringLiteral("box") : QStringLiteral("-"),
                         box->isReadOnly() ? QStringLiteral("read-only") : QStringLiteral("-"),
                         note->isVisible() ? QStringLiteral("note") : QStringLiteral("-"),
                         edit->isVisible() ? QStringLiteral("edit") : QStringLiteral("-"),
                         lineEnds->isEnabled() ? QStringLiteral("line ends") : QStringLiteral("-"),
                         useText->isVisible() ? QStringLiteral("use text") : QStringLiteral("-")}
          .join(QLatin1Char(' '));
    };
    QCOMPARE(state(), QStringLiteral("box read-only note edit - -"));
    editor.SetBodyFile(bodyFile);
    QCOMPARE(state(), QStringLiteral("- read-only - - - use text"));
    QCOMPARE(editor.Draft().BodyFile, bodyFile.toStdString());
    useText->click();
    QCOMPARE(state(), QStringLiteral("box read-only note edit - -"));
    QCOMPARE(editor.Draft().BodyFile, std::string());
    QCOMPARE(QByteArray::fromStdString(editor.Draft().Text), QByteArray("x\0y\rz", 5));
    QVERIFY(!editor.Draft().CrLf);
    edit->click();
    QCOMPARE(state(), QStringLiteral("box - - - line ends -"));
    QCOMPARE(QByteArray::fromStdString(editor.Draft().Text), box->toPlainText().toUtf8());
    // Every key of the editor's buttons and labels calls one control.
    QStringList keys;
    for (QWidget* control : editor.findChildren<QWidget*>()) {
      QString text;
      if (auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
      if (auto* label = qobject_cast<QLabel*>(control); label != nullptr && label->buddy() != nullptr)
        text = label->text();
      const qsizetype at = text.indexOf(QLatin1Char('&'));
      if (at >= 0 && at + 1 < text.size()) keys.append(text.at(at + 1).toLower());
    }
    QStringList once = keys;
    once.removeDuplicates();
    QCOMPARE(keys.size(), once.size());
  }

  void requestsPanelShowsTheFolderFromTheViewMenu() {
    const QTemporaryDir folder;
    halvorn::TSettingsStore::Shared().SetRequestsFolder(folder.path());
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("calendars")));
    QVERIFY(Write(folder.filePath(QStringLiteral("calendars/list.request")),
                  "# halvorn-request 1 body=none\nPROPFIND http://127.0.0.1:1/ HTTP/1.1\nDepth: 1\n\n"));
    QVERIFY(Write(folder.filePath(QStringLiteral("notes.txt")), "not a request\n"));
    TMainForm form;
    form.show();
    halvorn::TRequestsPanel* panel = form.RequestsPanel();
    QVERIFY(!panel->isVisible());
    QAction* toggle = form.findChild<QAction*>(QStringLiteral("ViewRequests"));
    QVERIFY(toggle != nullptr);
    QVERIFY(Child<QMenu>(&form, "MenuView")->actions().contains(toggle));
    toggle->trigger();
    QVERIFY(panel->isVisible());
    QTreeView* tree = Child<QTreeView>(panel, "RequestsTree");
    QAbstractItemModel* model = tree->model();
    // The folder's listing arrives from a thread of the model's.
    QVERIFY(QTest::qWaitFor([&] { return model->rowCount(tree->rootIndex()) == 1; }, 5000));
    const QModelIndex calendars = model->index(0, 0, tree->rootIndex());
    QCOMPARE(calendars.data().toString(), QStringLiteral("calendars"));
    tree->expand(calendars);
    QVERIFY(QTest::qWaitFor([&] { return model->rowCount(calendars) == 1; }, 5000));
    const QModelIndex file = model->index(0, 0, calendars);
    QCOMPARE(file.data().toString(), QStringLiteral("list.request"));
    // Opening it fills the editor, the file's URL in the editor's URL
    // field; the window's field follows only what is sent.
    QString method, depth, url;
    ModalAnswers answers({[&](QWidget* modal) {
      auto* editor = qobject_cast<TCustomQuery*>(modal);
      if (editor == nullptr) return false;
      method = Child<QComboBox>(editor, "QuerySelect")->currentText();
      depth = Child<QComboBox>(editor, "DepthSelect")->currentText();
      url = Child<QLineEdit>(editor, "EditURL")->text();
      Child<QPushButton>(editor, "btnCancel")->click();
      return true;
    }});
    tree->setCurrentIndex(file);
    Child<QPushButton>(panel, "btnOpenRequest")->click();
    QCOMPARE(method, QStringLiteral("PROPFIND"));
    QCOMPARE(depth, QStringLiteral("1"));
    QCOMPARE(url, QStringLiteral("http://127.0.0.1:1/"));
    QCOMPARE(Child<QLineEdit>(&form, "lblEditURL")->text(), QString());
    QCOMPARE(panel->MakeFolder(QStringLiteral("../out")).isEmpty(), false);
  }

 private:
  QTemporaryDir folder_;
};

HALVORN_GUI_TEST_MAIN(RequestFilesTest)
#include "request_files_test.moc"
