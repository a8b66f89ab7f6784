// The window's check flow driven through its controller, the prompts
// answered directly (no modal windows), the requests caught by the wire
// recorder: any method, header rows and bodies byte for byte, Cancel in
// either prompt, refusals in words, and the same bytes from the window, the
// command line and the copied curl command.
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <algorithm>

#include "app/checkflow/check_controller.h"
#include "app/checkflow/exchange_worker.h"
#include "app/frmCustomQuery.h"
#include "app/memory/request_memory.h"
#include "format/curl_command.h"
#include "query/catalogue.h"
#include "tests/cli/cli_run.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/gui/gui_test_support.h"

Q_DECLARE_METATYPE(std::shared_ptr<halvorn::TCheckOutcome>)

using namespace halvorn;
using halvorn::testing::Script;
using halvorn::testing::ScriptedServer;

namespace {

const std::string kAnswer = "HTTP/1.0 204 No Content\r\nContent-Length: 0\r\n\r\n";

// Answers the check's questions as the test says.
class AnsweringPrompts : public TCheckPrompts {
 public:
  std::optional<TEnteredLogin> credentials;
  std::optional<TRequestDraft> draft;
  std::vector<TOrigin> origins;
  std::vector<TRequestDraft> editorStarts;
  std::vector<std::string> refusals;

  std::optional<TEnteredLogin> AskCredentials(const TOrigin& origin, const TEnteredLogin&) override {
    origins.push_back(origin);
    return credentials;
  }
  std::optional<TRequestDraft> EditRequest(const TRequestDraft& start, const TUrl&) override {
    editorStarts.push_back(start);
    return draft;
  }
  void Refuse(const std::string&, const std::string& text) override { refusals.push_back(text); }
};

// The request split into its request line, its header lines in order, and
// its body.
struct Parts {
  std::string requestLine;
  std::vector<std::string> headers;
  std::string body;
};

Parts Split(const std::string& wire) {
  Parts parts;
  const std::size_t end = wire.find("\r\n\r\n");
  parts.body = end == std::string::npos ? std::string() : wire.substr(end + 4);
  std::size_t from = 0;
  const std::string head = wire.substr(0, end);
  while (from <= head.size()) {
    const std::size_t to = std::min(head.find("\r\n", from), head.size());
    (parts.requestLine.empty() ? parts.requestLine : parts.headers.emplace_back()) = head.substr(from, to - from);
    from = to + 2;
  }
  return parts;
}

}  // namespace

class CheckControllerTest : public QObject {
  Q_OBJECT

 private:
  AnsweringPrompts prompts_;
  std::unique_ptr<TExchangeWorker> worker_;
  std::unique_ptr<TCheckController> controller_;

  // Prepares and runs the check; the outcome, or none when nothing was sent.
  std::shared_ptr<TCheckOutcome> Check(const TCheckInput& input, TPreparedCheck* prepared = nullptr) {
    const TPreparedCheck check = controller_->Prepare(input);
    if (prepared) *prepared = check;
    if (!check.Request) return nullptr;
    QSignalSpy finished(controller_.get(), &TCheckController::Finished);
    TQueryOptions options;
    options.Timeout = 5000;
    controller_->Run(check, options);
    if (!finished.wait(10000)) return nullptr;
    return finished.at(0).at(0).value<std::shared_ptr<TCheckOutcome>>();
  }

  // What the editor's draft puts on the wire.
  std::string Sent(const TRequestDraft& draft, std::string* url = nullptr) {
    const std::string path = "/dav/";
    ScriptedServer server({Script().Receive().Send(kAnswer).Close()});
    if (url) *url = server.Url(path);
    prompts_.draft = draft;
    const auto outcome = Check({ReadUrl(server.Url(path), kRequestUrl), kQueryCustom, false});
    if (!outcome) {
      server.Knock();  // ends the script that waits for a connection
      server.Wait();
      return server.Received(0).empty() ? "(nothing sent)" : server.Received(0);
    }
    server.Wait();
    return server.Received(0);
  }

 private slots:
  void init() {
    halvorn::testing::ForgetWindowState();
    prompts_ = {};
    worker_ = std::make_unique<TExchangeWorker>();
    controller_ = std::make_unique<TCheckController>(prompts_, *worker_);
  }
  void cleanup() {
    controller_.reset();
    worker_.reset();
  }

  void anyMethodHeaderRowsAndBodyByteForByte() {
    const std::string head =
        "Keep-Alive: 300\r\nConnection: keep-alive\r\nUser-Agent: Mozilla/4.0 (compatible; Halvorn)\r\n";
    struct Case {
      const char* label;
      TRequestDraft draft;
      std::string afterHost;  // the request from the line after Host on
    } cases[] = {
        {"typed GET, no depth, no body", {"GET", "", {}, "", false, "text/plain", false}, head + "\r\n"},
        {"MKCOL over HTTP/1.1", {"MKCOL", "0", {}, "", false, "", true}, head + "Depth: 0\r\n\r\n"},
        {"made-up token with a header row",
         {"X-TOKEN_1!", "infinity", {{"X-Row", "a b"}, {"", ""}}, "", false, "", false},
         head + "Depth: infinity\r\nX-Row: a b\r\n\r\n"},
        {"body with LF and final line end",
         {"PUT", "", {}, "a\nb\n", false, "text/plain", false},
         head + "Content-Type: text/plain\r\nContent-Length: 4\r\n\r\na\nb\n"},
        {"body with CR LF",
         {"PUT", "", {}, "a\nb\n", true, "text/plain", false},
         head + "Content-Type: text/plain\r\nContent-Length: 6\r\n\r\na\r\nb\r\n"},
        {"body without a final line end",
         {"POST", "", {}, "<a/>\n<b/>", true, "application/xml", false},
         head + "Content-Type: application/xml\r\nContent-Length: 10\r\n\r\n<a/>\r\n<b/>"},
        {"a row of the program's name takes its line's place",
         {"GET", "", {{"user-agent", "probe/1"}, {"Connection", ""}}, "", false, "", false},
         "Keep-Alive: 300\r\nuser-agent: probe/1\r\n\r\n"},
        {"an empty PUT says its length",
         {"PUT", "", {}, "", false, "text/plain", false},
         head + "Content-Length: 0\r\n\r\n"},
    };
    for (const Case& c : cases) {
      std::string url;
      const std::string wire = Sent(c.draft, &url);
      // The editor's greyed lines are the transport's lines as sent.
      const TLineList shown = TransportLines(c.draft, ReadUrl(url, kRequestUrl));
      std::string shownHead;
      for (const std::string& line : shown) shownHead += line + "\r\n";
      QVERIFY2(wire.starts_with(shownHead.substr(0, shownHead.find("\r\n") + 2)), c.label);
      for (const std::string& line : shown)
        QVERIFY2(wire.find(line + "\r\n") != std::string::npos, (std::string(c.label) + ": " + line).c_str());
      const std::string version = c.draft.Http11 ? "1.1" : "1.0";
      const std::string start = c.draft.Method + " /dav/ HTTP/" + version + "\r\n";
      QVERIFY2(wire.starts_with(start), c.label);
      const std::size_t afterHost = wire.find("\r\n", start.size()) + 2;
      QVERIFY2(wire.substr(afterHost) == c.afterHost, (std::string(c.label) + ": " + wire).c_str());
    }
  }

  void cancelInEitherPromptSendsNothing() {
    struct Case {
      const char* label;
      bool auth;
      std::uint16_t query;
    } cases[] = {
        {"credentials", true, 2}, {"editor", false, kQueryCustom}, {"credentials before editor", true, kQueryCustom}};
    for (const Case& c : cases) {
      ScriptedServer server({Script().Receive().Send(kAnswer).Close()});
      prompts_.credentials.reset();
      prompts_.draft.reset();
      if (!c.auth) prompts_.draft.reset();
      TPreparedCheck prepared;
      QVERIFY2(Check({ReadUrl(server.Url("/"), kRequestUrl), c.query, c.auth}, &prepared) == nullptr, c.label);
      QCOMPARE(prepared.Status, std::string("Cancelled"));
      server.Knock();
      server.Wait();
      QVERIFY2(server.Received(0).empty(), c.label);
    }
    // The credential prompt is told where the credentials would go.
    QCOMPARE(prompts_.origins.size(), 2u);
    QCOMPARE(prompts_.origins[0].Scheme, std::string("http"));
    QCOMPARE(prompts_.origins[0].Host, std::string("127.0.0.1"));
    QVERIFY(!prompts_.origins[0].Port.empty() && prompts_.origins[0].Port != "80");
  }

  void unusableMethodOrHeaderIsRefusedInWords() {
    struct Case {
      TRequestDraft draft;
      const char* words;
    } cases[] = {
        {{"GE T", "0", {}, "", false, "", false}, "holds a blank"},
        {{std::string("GET\x7f"), "0", {}, "", false, "", false}, "control byte 0x7F"},
        {{"GET", "0", {{"X Bad", "1"}}, "", false, "", false}, "The header name \"X Bad\" holds a blank."},
    };
    for (const Case& c : cases) {
      prompts_.refusals.clear();
      QCOMPARE(QString::fromStdString(Sent(c.draft)), QStringLiteral("(nothing sent)"));
      QCOMPARE(prompts_.refusals.size(), 1u);
      QVERIFY2(prompts_.refusals[0].find(c.words) != std::string::npos, prompts_.refusals[0].c_str());
    }
    // The editor itself refuses before it closes.
    TCustomQuery editor(nullptr);
    editor.SetDraft({"GE T", "0", {}, "", false, "", false});
    editor.show();
    editor.findChild<QPushButton*>(QStringLiteral("btnSend"))->click();
    QVERIFY(editor.isVisible());
    QVERIFY(editor.findChild<QLabel*>(QStringLiteral("lblProblem"))->text().contains(QStringLiteral("holds a blank")));
  }

  // What was last sent is there at the next open, also in a new process's
  // settings object; an Authorization row is never written down.
  void editorRemembersTheLastRequest() {
    const TRequestDraft sent{
        "REPORT", "1", {{"Authorization", "Basic c2VjcmV0"}, {"X-Keep", "yes"}}, "<q>\n</q>", true, "text/xml", true};
    QCOMPARE(prompts_.editorStarts.size(), 0u);
    QVERIFY(Sent(sent).starts_with("REPORT /dav/ HTTP/1.1\r\n"));
    QVERIFY(halvorn::TSettingsStore::Shared().Sync());

    // A fresh start: another controller reads the settings anew.
    controller_ = std::make_unique<TCheckController>(prompts_, *worker_);
    prompts_.draft.reset();
    controller_->Prepare({ReadUrl("http://127.0.0.1/", kRequestUrl), kQueryCustom, false});
    QCOMPARE(prompts_.editorStarts.size(), 2u);
    TRequestDraft expected = sent;
    expected.Rows.erase(expected.Rows.begin());
    QVERIFY(prompts_.editorStarts[1] == expected);

    // The editor shows it as remembered.
    TCustomQuery editor(nullptr);
    editor.SetDraft(RememberedDraftOrDefault());
    QVERIFY(editor.Draft() == expected);
    QCOMPARE(editor.findChild<QComboBox*>(QStringLiteral("QuerySelect"))->currentText(), QStringLiteral("REPORT"));
    QFile file(halvorn::TSettingsStore::Shared().FileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("c2VjcmV0"));
  }

  void editAsCustomQueryStartsFromTheSelectedQuery() {
    prompts_.draft.reset();
    controller_->Prepare({ReadUrl("http://127.0.0.1/", kRequestUrl), 9, false, true});
    QCOMPARE(prompts_.editorStarts.size(), 1u);
    const TRequestDraft& start = prompts_.editorStarts[0];
    QCOMPARE(start.Method, std::string("REPORT"));
    QCOMPARE(start.Depth, std::string("1"));
    QVERIFY(start.CrLf);
    QVERIFY(start.Text.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<C:addressbook-query"));
  }

  // For each built-in query and a custom one: the window, the command line
  // and the copied curl command put the same request on the wire (header
  // lines compared as a set: curl orders its own lines differently).
  void sameBytesFromEveryPath() {
    struct Path {
      std::string label;
      std::uint16_t query;
      std::vector<std::string> cli;
    };
    std::vector<Path> paths;
    for (std::uint16_t i = 0; i < kQueryCustom; ++i)
      paths.push_back({std::string(Catalogue()[i].Name), i, {"--query", std::string(Catalogue()[i].Name)}});
    paths.push_back({"custom",
                     kQueryCustom,
                     {"-X", "PUT", "-H", "X-Test: 1", "-H", "Content-Type: text/plain", "-d", "a\r\nb", "--http1.1"}});
    prompts_.draft = TRequestDraft{"PUT", "", {{"X-Test", "1"}}, "a\nb", true, "text/plain", true};

    for (const Path& path : paths) {
      const char* label = path.label.c_str();
      ScriptedServer server({Script().Receive().Send(kAnswer).Close(), Script().Receive().Send(kAnswer).Close(),
                             Script().Receive().Send(kAnswer).Close()});
      const std::string url = server.Url("/dav/x.vcf");
      const auto outcome = Check({ReadUrl(url, kRequestUrl), path.query, false});
      QVERIFY2(outcome && outcome->Result.Answered, label);

      std::vector<std::string> args = path.cli;
      args.push_back(url);
      const halvorn::testing::TCliRun cli = halvorn::testing::RunCli(args);
      QVERIFY2(cli.Status == 0, cli.Err.c_str());

      const std::string command = CurlCommand(outcome->Result.Exchanges, {});
      QProcess curl;
      // bash: the command's $'...' quoting is not plain POSIX sh.
      curl.start(QStringLiteral("bash"), {QStringLiteral("-c"), QString::fromStdString(command + " -sS -o /dev/null")});
      QVERIFY2(curl.waitForFinished(10000) && curl.exitCode() == 0,
               (command + curl.readAllStandardError().toStdString()).c_str());
      server.Wait();

      const std::string window = server.Received(0);
      QVERIFY2(window == RequestBytes(outcome->Result.Exchanges.front()), label);
      QVERIFY2(server.Received(1) == window, (std::string(label) + "\n" + server.Received(1) + "\n" + window).c_str());
      Parts fromWindow = Split(window);
      Parts fromCurl = Split(server.Received(2));
      QVERIFY2(fromCurl.requestLine == fromWindow.requestLine,
               (fromCurl.requestLine + " / " + fromWindow.requestLine).c_str());
      QVERIFY2(fromCurl.body == fromWindow.body, label);
      std::sort(fromWindow.headers.begin(), fromWindow.headers.end());
      std::sort(fromCurl.headers.begin(), fromCurl.headers.end());
      QVERIFY2(fromCurl.headers == fromWindow.headers,
               (std::string(label) + "\n" + server.Received(2) + "\n" + window).c_str());
    }
  }

  // The body's lines are indexed while it arrives. A retry's body comes in
  // a buffer of its own after the first answer's: the outcome's index is
  // that of the body shown, not of the bytes reported first.
  void bodyIndexedWhileItArrivesIsTheShownBodysIndex() {
    const std::string first = "<html>401: the first answer's page\r\nwith lines\r\n</html>\r\n";
    std::string second;
    for (int i = 0; i < 300; ++i) second += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
    second += "no final break";
    bool reported = false;
    controller_->SetRunner([&](const TRequest&, const TRequestCredentials&, const TQueryOptions& options) {
      TQueryResult result;
      reported = static_cast<bool>(options.OnBodyArrived);
      if (!reported) return result;
      std::string firstBody = first, body;
      options.OnBodyArrived({});
      options.OnBodyArrived(std::string_view(firstBody).substr(0, 20));
      options.OnBodyArrived(firstBody);
      // The retry's body, reported up to a cut inside a CR LF pair.
      body.reserve(second.size());
      options.OnBodyArrived({});
      const std::size_t cut = second.find("\r\n", 1000) + 1;
      body.assign(second, 0, cut);
      options.OnBodyArrived(body);
      body.append(second, cut);
      result.Answered = true;
      result.StatusCode = 200;
      result.Body = std::move(body);
      return result;
    });
    ScriptedServer unused({});
    const auto outcome = Check({ReadUrl(unused.Url("/"), kRequestUrl), 0, false});
    QVERIFY(outcome);
    QVERIFY2(reported, "the run is given a callback for the arriving body");
    QCOMPARE(outcome->Body.Bytes, second);
    QVERIFY(outcome->Body.Index == TLineIndex(second));
    QCOMPARE(outcome->Body.LineCount(), std::size_t{301});
  }
};

HALVORN_GUI_TEST_MAIN(CheckControllerTest)
#include "check_controller_test.moc"
