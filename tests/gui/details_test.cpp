// Exchange details: the formatted body, the multistatus tree, the request as
// sent with its credentials masked, and the curl command that repeats it.
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTreeView>
#include <QXmlStreamReader>
#include <QtTest>

#include <QStyledItemDelegate>
#include "app/details/body_format.h"
#include "app/details/frmExchangeDetails.h"
#include "app/details/href_delegate.h"
#include "app/details/multistatus.h"
#include "app/details/multistatus_model.h"
#include "app/details/timing_chart.h"
#include "app/lineview/line_view_text.h"
#include "app/lineview/syntax_colours.h"
#include "format/curl_command.h"
#include "tests/gui/gui_test_support.h"

namespace {

// The document as Qt's reader sees it, whitespace between elements aside:
// names with their namespaces and prefixes, attributes, namespace
// declarations, text, CDATA, comments and processing instructions.
QStringList Canonical(const QByteArray& xml) {
  // The document becomes a flat list, one entry for each start tag, end tag, text, comment or
  // instruction, so two documents compare as lists and a mismatch is found at an index. Document
  // start, document end and DTD tokens fall to the default case and leave no entry.
  QStringList out;
  QXmlStreamReader reader(xml);
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement: {
        // Both the prefixed name and the resolved namespace go into the entry, as in <D:a{DAV:}. A
        // changed prefix then shows even where the namespace stays the same, and a lost
        // declaration shows even where the prefix stays.
        QString item = QStringLiteral("<") + reader.qualifiedName().toString() + QLatin1Char('{') +
                       reader.namespaceUri().toString() + QLatin1Char('}');
        // The reader reports xmlns declarations apart from the ordinary attributes, so they need a
        // loop of their own. Without it a formatter could drop or move a declaration and the two
        // lists would still agree.
        for (const auto& ns : reader.namespaceDeclarations())
          item += QStringLiteral(" xmlns:") + ns.prefix().toString() + QLatin1Char('=') + ns.namespaceUri().toString();
        for (const auto& a : reader.attributes())
          item += QLatin1Char(' ') + a.qualifiedName().toString() + QLatin1Char('=') + a.value().toString();
        out << item;
        break;
      }
      case QXmlStreamReader::EndElement:
        out << QStringLiteral("</") + reader.qualifiedName().toString();
        break;
      case QXmlStreamReader::Characters:
        // Blank text is skipped because indenting adds it between elements. Text with other
        // characters goes in untrimmed, so "  spaced  " must come back with its blanks. A blank
        // that is an element's whole content is dropped here too, which is why
        // whitespaceThatIsAnElementsWholeContentStays looks at the text itself.
        if (!reader.isWhitespace())
          out << (reader.isCDATA() ? QStringLiteral("cdata:") : QStringLiteral("text:")) + reader.text().toString();
        break;
      case QXmlStreamReader::Comment:
        out << QStringLiteral("comment:") + reader.text().toString();
        break;
      // The target stands for the instruction: <?style x?> gives pi:style. The XML declaration is
      // a document start token and does not come through here.
      case QXmlStreamReader::ProcessingInstruction:
        out << QStringLiteral("pi:") + reader.processingInstructionTarget().toString();
        break;
      default:
        break;
    }
  }
  // The loop ends at a syntax error as well as at the document's end. The extra entry keeps a
  // document that breaks off from matching a well-formed one that begins the same way.
  if (reader.hasError()) out << QStringLiteral("error:") + reader.errorString();
  return out;
}

// Two responses: a collection with one 200 and one 404 propstat, and a card. The card's name is
// folded: "FN:Ann", a line break, then two blanks and "Example". Unfolding takes away the break
// and one blank, which leaves "Ann Example", and the e-mail line carries the group prefix
// "item1.". The tests of the tree, the note and the window rest on these details.
const QByteArray kRadicaleLike =
    "<?xml version='1.0' encoding='utf-8'?>\n<multistatus xmlns=\"DAV:\" xmlns:CR=\"urn:ietf:params:xml:ns:carddav\">"
    "<response><href>/u/book/</href><propstat><prop><resourcetype><collection/><CR:addressbook/></resourcetype>"
    "<displayname>Book &amp; more</displayname></prop><status>HTTP/1.1 200 OK</status></propstat>"
    "<propstat><prop><getetag/></prop><status>HTTP/1.1 404 Not Found</status></propstat></response>"
    "<response><href>/u/book/a.vcf</href><propstat><prop><getetag>\"e1\"</getetag>"
    "<CR:address-data>BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\n  "
    "Example\r\nitem1.EMAIL;TYPE=work:ann@example.org\r\nEND:VCARD\r\n"
    "</CR:address-data></prop><status>HTTP/1.1 200 OK</status></propstat></response></multistatus>";

// The text as stored, with its line breaks but without indentation. Tests that look for exact
// fragments use this one; Shown is for those that check the layout.
QString Text(const halvorn::TFormattedBody& f) { return QString::fromStdString(f.Text); }

// As the view shows it: indented from the depths.
QString Shown(const halvorn::TFormattedBody& f) {
  // Prepare gets the depths beside the text, as the indentation is not part of the text's bytes.
  // Asking for the range from 0 to the size of the prepared bytes gives back the whole document.
  const halvorn::TLineViewText text = halvorn::TLineViewText::Prepare(f.Text, f.Depths);
  return QString::fromStdString(text.Shown(0, text.Bytes.size()));
}

halvorn::TExchangeRecord Exchange(const std::string& request) {
  halvorn::TExchangeRecord e;
  e.Method = "PROPFIND";
  e.Host = "127.0.0.1";
  e.Port = "8080";
  // The request must hold the blank line that ends its head: without it find gives npos, and
  // adding 4 wraps round to 3. The head keeps that blank line. RequestBody is set just when bytes
  // follow, so a request without a body leaves the pointer as constructed.
  const std::size_t bodyAt = request.find("\r\n\r\n") + 4;
  e.RequestHead = request.substr(0, bodyAt);
  if (bodyAt < request.size()) e.RequestBody = std::make_shared<const std::string>(request.substr(bodyAt));
  return e;
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. The tests share no fixture: each builds its own records, models and
// windows. Widgets are looked up by object name, so renaming one in the window makes findChild
// return null here.
class DetailsTest : public QObject {
  Q_OBJECT
 private slots:
  void formattedXmlKeepsEveryDeclarationAndTextByte_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("reindented");  // mixed content keeps its layout: blanks there are text
    QTest::newRow("one-line multistatus") << kRadicaleLike << true;
    // One row with the constructs that Canonical tells apart: two prefixes, a namespaced attribute
    // with escaped quotes, a comment, CDATA holding markup characters, an empty element, and text
    // with blanks at both ends. Its source has no line break, so those counted afterwards come
    // from the formatter.
    QTest::newRow("prefixes, attributes, CDATA, comment, PI")
        << QByteArray(
               "<?xml version=\"1.0\"?><?style x?><D:a xmlns:D=\"DAV:\" xmlns:z=\"urn:z\" z:k=\"v &quot;q&quot;\">"
               "<!-- note --><D:b><![CDATA[<raw> & ]]></D:b><z:c z:x=\"1\"/><D:d>  spaced  </D:d>"
               "<D:e> </D:e></D:a>")
        << true;
    QTest::newRow("mixed content") << QByteArray("<p>one <b>two</b> three<i/>four</p>") << false;
  }
  void formattedXmlKeepsEveryDeclarationAndTextByte() {
    QFETCH(QByteArray, xml);
    QFETCH(bool, reindented);
    // The charset parameter is there on purpose: the media type must be recognised with parameters
    // after it.
    const halvorn::TFormattedBody f = halvorn::FormatBody(xml, "application/xml; charset=utf-8");
    QVERIFY2(f.Formatted, qPrintable(f.Reason));
    QCOMPARE(f.Kind, halvorn::TFormattedBody::kXml);
    QCOMPARE(Canonical(QByteArray::fromStdString(f.Text)), Canonical(xml));
    // Two line breaks are the mark of a document laid out anew. The mixed content row has none in
    // its source and must stay below two, since a break put between "one " and <b> would become
    // part of the paragraph's text.
    QCOMPARE(Text(f).count(QLatin1Char('\n')) >= 2, reindented);
  }

  // Indenting <b> </b> like a container would replace its blank with a line break. The check
  // searches the formatted text directly because Canonical leaves blank text out.
  void whitespaceThatIsAnElementsWholeContentStays() {
    const halvorn::TFormattedBody f = halvorn::FormatBody("<a><b> </b><c/></a>", "text/xml");
    QVERIFY(Text(f).contains(QStringLiteral("<b> </b>")));
  }

  // When the parser refuses a body, the text must come back unchanged, Formatted is false and
  // Reason holds words for the user. The XML case also requires the line number in the reason.
  void malformedOrUnknownBodiesStayRaw() {
    const halvorn::TFormattedBody xml = halvorn::FormatBody("<a><b></a>", "text/xml");
    QVERIFY(!xml.Formatted);
    QCOMPARE(Text(xml), QStringLiteral("<a><b></a>"));
    QVERIFY(xml.Reason.startsWith(QStringLiteral("Not well-formed XML (line 1")));
    const halvorn::TFormattedBody json = halvorn::FormatBody("{\"a\": [1,}", "application/json");
    QVERIFY(!json.Formatted);
    QVERIFY(json.Reason.startsWith(QStringLiteral("Not valid JSON")));
    // The content type decides, not the look of the body: text/plain is not tried as XML although
    // it holds "<world>", and its kind is kPlain.
    const halvorn::TFormattedBody plain = halvorn::FormatBody("hello <world>", "text/plain");
    QCOMPARE(plain.Kind, halvorn::TFormattedBody::kPlain);
    QCOMPARE(Text(plain), QStringLiteral("hello <world>"));
  }

  // Each part of the input guards one rule. "z" before "a" shows that keys are not sorted, 1.50
  // keeps its last zero and so is copied as text rather than through a double, {} stays on one
  // line, and the braces, comma and escaped quotes inside the string cause no break.
  void jsonIsIndentedInTheServersOrder() {
    const halvorn::TFormattedBody f =
        halvorn::FormatBody("{\"z\":1.50,\"a\":[true,{}],\"s\":\"x, {y}: \\\"q\\\"\"}", "application/json");
    QVERIFY(f.Formatted);
    QCOMPARE(
        Shown(f),
        QStringLiteral("{\n  \"z\": 1.50,\n  \"a\": [\n    true,\n    {}\n  ],\n  \"s\": \"x, {y}: \\\"q\\\"\"\n}"));
  }

  // The model keeps document order, so Properties[0] is resourcetype and Properties[1] is
  // displayname. Text values come out decoded ("Book &amp; more" reads "Book & more"), while a
  // value made of elements keeps their prefixed names. The one failed propstat is the 404.
  void multistatusTree() {
    const halvorn::TMultistatus m = halvorn::ReadMultistatusModel(kRadicaleLike.toStdString());
    QVERIFY2(halvorn::MultistatusProblem(m).isEmpty(), qPrintable(halvorn::MultistatusProblem(m)));
    QCOMPARE(m.HrefCount, std::size_t{2});
    QCOMPARE(m.FailedPropstats, std::size_t{1});
    QCOMPARE(m.Responses.size(), std::size_t{2});
    const halvorn::TDavResponse& book = m.Responses[0];
    QCOMPARE(book.Hrefs, std::vector<std::string>{"/u/book/"});
    QCOMPARE(book.Propstats.size(), std::size_t{2});
    QCOMPARE(book.Propstats[0].Properties[1].Name, "displayname");
    QCOMPARE(book.Propstats[0].Properties[1].Value, "Book & more");
    QCOMPARE(book.Propstats[0].Properties[0].Namespace, "DAV:");
    QVERIFY(book.Propstats[0].Properties[0].Value.find("CR:addressbook") != std::string::npos);
    QCOMPARE(book.Propstats[1].Status, "HTTP/1.1 404 Not Found");
    const halvorn::TDavResponse& card = m.Responses[1];
    // The note is made from the card's address data: the unfolded name, then the e-mail address in
    // angle brackets. The collection has no card, so its note is empty.
    QCOMPARE(halvorn::ResponseNote(card), QStringLiteral("Ann Example <ann@example.org>"));
    QCOMPARE(halvorn::ResponseNote(book), QString());
    QVERIFY(!halvorn::MultistatusProblem(halvorn::ReadMultistatusModel("<html/>")).isEmpty());
  }

  // What the summary says of a body that is no multistatus, or one the
  // reader refuses, with the rows read before the reading ended.
  void multistatusSummaryNamesWhyTheReadingEnded_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("summary");
    // The DAV: response inside must not count: with a root other than multistatus no row is made,
    // even though the inner elements are well formed.
    QTest::newRow("another root")
        << QByteArray("<html xmlns:D=\"DAV:\"><D:response><D:href>/a/</D:href></D:response></html>") << 0
        << QStringLiteral("The body could not be read as a multistatus: The body is not a DAV:multistatus");
    // The declaration alone ends the reading, before the first response, so there are no rows and
    // &me; is not expanded into an href.
    QTest::newRow("entity declarations")
        << QByteArray(
               "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY me \"Ann\">]><multistatus xmlns=\"DAV:\"><response>"
               "<href>&me;</href></response></multistatus>")
        << 0
        << QStringLiteral(
               "The body could not be read as a multistatus: unreadable: it declares entities, which no multistatus "
               "needs");
    // The body ends inside the second response, yet that response gets its row: both hrefs are
    // counted. Its propstat never reached a status line, and one without a 2xx status counts as
    // not 2xx, hence "1 propstat(s)".
    QTest::newRow("broken off")
        << QByteArray(
               "<multistatus xmlns=\"DAV:\"><response><href>/a/</href></response><response>"
               "<href>/b/</href><propstat><prop><getetag>")
        << 2
        << QStringLiteral(
               "2 href(s), 1 propstat(s) not 2xx before the reading ended: not well-formed XML: "
               "no element found at line 1");
  }
  void multistatusSummaryNamesWhyTheReadingEnded() {
    QFETCH(QByteArray, body);
    QFETCH(int, rows);
    QFETCH(QString, summary);
    halvorn::TExchangeDetails details(nullptr);
    halvorn::TCheckDetails check;
    check.StatusCode = 207;
    const std::string bytes = body.toStdString();
    details.Show(check, bytes);
    // The reading goes on in a thread of its own after Show returns. QTRY_VERIFY runs the event
    // loop while it waits, which lets the results reach the window; the row count and the summary
    // are final once ReadingMultistatus is false.
    QTRY_VERIFY(!details.ReadingMultistatus());
    QCOMPARE(details.findChild<QTreeView*>(QStringLiteral("treeMultistatus"))->model()->rowCount(), rows);
    QCOMPARE(details.findChild<QLabel*>(QStringLiteral("lblMultistatusSummary"))->text(), summary);
  }

  // Masking keeps the scheme word and puts four stars for what follows it, whatever its length;
  // the lines after it and the body stay as sent. The record itself is not changed, since the
  // second call on the same exchanges still gives the full line.
  void requestTextMasksCredentialsUnlessAsked() {
    const std::vector<halvorn::TExchangeRecord> exchanges = {
        Exchange("PROPFIND / HTTP/1.0\r\nAuthorization: Basic dTpzZWNyZXQ=\r\nDepth: 0\r\n\r\n<x/>")};
    const QString masked = halvorn::RequestText(exchanges, false);
    QVERIFY(masked.contains(QStringLiteral("Authorization: Basic ****\r\nDepth: 0\r\n\r\n<x/>")));
    QVERIFY(!masked.contains(QStringLiteral("dTpzZWNyZXQ=")));
    QVERIFY(halvorn::RequestText(exchanges, true).contains(QStringLiteral("Authorization: Basic dTpzZWNyZXQ=")));
  }

  // Both exchanges make one command. The headers and body are the request's, with Content-Length
  // left to curl and Authorization replaced by --digest --user, the scheme being that of the
  // retry. -H 'Accept:' takes away the Accept line curl would otherwise add. The quote in the path
  // closes the quoting, is escaped, and opens it again: 'it'\''s'.
  void curlCommandRepeatsTheRequest() {
    auto first = Exchange(
        "PROPFIND /dav/it's HTTP/1.0\r\nHost: 127.0.0.1:8080\r\nUser-Agent: UA\r\nContent-Length: 4\r\n"
        "Authorization: Basic dTpw\r\nDepth: 1\r\n\r\n<x/>");
    auto retry = Exchange("PROPFIND /dav/it's HTTP/1.0\r\nAuthorization: Digest username=\"u\"\r\n\r\n<x/>");
    const std::string command = halvorn::CurlCommand({first, retry}, "u");
    QCOMPARE(QString::fromStdString(command),
             QStringLiteral("curl --http1.0 -X 'PROPFIND' -H 'Host: 127.0.0.1:8080' -H 'User-Agent: UA' "
                            "-H 'Depth: 1' -H 'Accept:' --digest --user 'u' --data-raw '<x/>' "
                            "'http://127.0.0.1:8080/dav/it'\\''s'"));
    QVERIFY(command.find("dTpw") == std::string::npos);
    // HEAD becomes --head, because -X HEAD would leave curl waiting for a body that does not come.
    // The target * is not a path that a URL can carry, so it goes in --request-target while the
    // URL ends in a plain slash. Tls makes the scheme https.
    auto head = Exchange("HEAD * HTTP/1.0\r\nHost: h\r\n\r\n");
    head.Tls = true;
    QCOMPARE(QString::fromStdString(halvorn::CurlCommand({head}, "")),
             QStringLiteral(
                 "curl --http1.0 --head -H 'Host: h' -H 'Accept:' --request-target '*' 'https://127.0.0.1:8080/'"));
  }

  // The copied command carries a body starting with "@" as text, names the
  // scheme the exchanges answered with (never the password), and refuses a
  // body no shell argument can carry.
  void curlCommandIsExactAndSafe() {
    const std::string basicRetry = "GET /basic/ HTTP/1.0\r\nHost: h\r\nAuthorization: Basic dTpwYXNz\r\n\r\n";
    // An empty "has" or "refusal" is found in any string, so those two checks pass by themselves
    // where a case has nothing to say. The last check in the loop ties the two together: the
    // command is empty exactly when refusal words are expected.
    const struct {
      const char* name;
      std::vector<halvorn::TExchangeRecord> exchanges;
      const char* has;      // in the command
      const char* refusal;  // words when nothing is copied
    } cases[] = {
        {"body with a leading @",
         {Exchange("PUT /x HTTP/1.0\r\nHost: h\r\n\r\n@prefix ex: <http://e/> .")},
         "--data-raw '@prefix ex: <http://e/> .'",
         ""},
        {"Basic after a challenge over http",
         {Exchange("GET /basic/ HTTP/1.0\r\nHost: h\r\n\r\n"), Exchange(basicRetry)},
         " --basic --user 'u' ",
         ""},
        {"proxy credentials",
         {Exchange("GET / HTTP/1.0\r\nProxy-Authorization: Basic c2VjcmV0\r\n\r\n")},
         "curl --http1.0 -X 'GET' -H 'Accept:' 'http",
         ""},
        {"NUL in the body", {Exchange(std::string("PUT /x HTTP/1.0\r\nHost: h\r\n\r\na\0b", 31))}, "", "NUL bytes"},
    };
    // --data-raw takes a leading @ as text, where --data-binary would read a file of that name, so
    // the latter must not appear. In the proxy case the expected text runs unbroken from "curl" to
    // the URL's opening quote, leaving no room for a credential header or option. The NUL case
    // gives its length, 31, since a C string would end at the NUL.
    for (const auto& c : cases) {
      std::string refusal;
      const std::string command = halvorn::CurlCommand(c.exchanges, "u", &refusal);
      QVERIFY2(command.find(c.has) != std::string::npos, c.name);
      QVERIFY2(command.find("--data-binary") == std::string::npos, c.name);
      QVERIFY2(command.find("dTpwYXNz") == std::string::npos && command.find("c2VjcmV0") == std::string::npos, c.name);
      QVERIFY2(refusal.find(c.refusal) != std::string::npos, c.name);
      QVERIFY2(command.empty() == (*c.refusal != '\0'), c.name);
    }
  }

  // Control bytes go as $'...' escapes, so a paste that is not bracketed
  // sends the same bytes; bash reads each quoted text back exactly.
  void shellQuoteCarriesControlBytesAsEscapes() {
    // Text without control bytes gets plain single quotes. One control byte moves the whole text
    // to $'...', where a quote becomes \' and a backslash is doubled. Bash reads at most two hex
    // digits after \x, so \x1b1 is ESC and "1". A C++ literal has no such limit, which is why the
    // input is written in pieces; it is 5 bytes long.
    const struct {
      const char* name;
      std::string text;
      const char* quoted;
    } cases[] = {
        {"plain", "Depth: 1", "'Depth: 1'"},
        {"quote", "it's", "'it'\\''s'"},
        {"empty", "", "''"},
        {"CR LF", "BEGIN:VCARD\r\nEND:VCARD\r\n", "$'BEGIN:VCARD\\r\\nEND:VCARD\\r\\n'"},
        {"tab, quote and backslash", "a\tit's \\n", "$'a\\tit\\'s \\\\n'"},
        {"escape, DEL and a digit after",
         std::string("\x1b"
                     "1\x7f"
                     "f\x01",
                     5),
         "$'\\x1b1\\x7ff\\x01'"},
        {"UTF-8 kept", "\xc3\xb8\n", "$'\xc3\xb8\\n'"},
    };
    for (const auto& c : cases) {
      const std::string quoted = halvorn::ShellQuote(c.text);
      QVERIFY2(quoted == c.quoted, (std::string(c.name) + ": " + quoted).c_str());
      QProcess bash;
      // printf %s writes its argument without adding a line end or reading escapes in it, so the
      // output is what bash made of the quoting. Bash is named because $'...' is not plain POSIX
      // sh.
      bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), QString::fromStdString("printf %s " + quoted)});
      QVERIFY2(bash.waitForFinished(10000) && bash.exitCode() == 0, c.name);
      QVERIFY2(bash.readAllStandardOutput().toStdString() == c.text, c.name);
    }
    // The command itself: the body's CRs are escapes, no raw CR anywhere.
    const std::string command =
        halvorn::CurlCommand({Exchange("PUT /x.vcf HTTP/1.1\r\nHost: h\r\n\r\nBEGIN:VCARD\r\nEND:VCARD\r\n")}, "");
    QVERIFY(command.find('\r') == std::string::npos);
    QVERIFY(command.find("--data-raw $'BEGIN:VCARD\\r\\nEND:VCARD\\r\\n'") != std::string::npos);
  }

  void syntaxColoursMarkTheTokens() {
    // Turns a run back into the characters it covers, so the lists below compare words instead of
    // offsets. Characters without a run, such as the "x" between the tags or the "=" and the
    // colon, are missing from the lists and take no colour.
    const auto text = [](QStringView line, const halvorn::TColourRun& run) {
      return line.mid(run.Start, run.Length).toString();
    };
    const QString xml = QStringLiteral("<D:href a=\"1\">x</D:href><!-- c -->");
    QStringList xmlRuns;
    for (const auto& run : halvorn::ColourRuns(xml, halvorn::TSyntax::kXml)) xmlRuns << text(xml, run);
    QCOMPARE(xmlRuns, (QStringList{"<D:href", "a", "\"1\"", ">", "</D:href", ">", "<!-- c -->"}));
    // The line is a piece of an object, not a whole JSON document, and must be coloured all the
    // same. The escaped quote in "v, \"q" does not end its string, and the sign, fraction and
    // exponent of -1.5e3 stay in one run.
    const QString json = QStringLiteral("\"k\": \"v, \\\"q\", -1.5e3, true");
    QStringList jsonRuns;
    const auto runs = halvorn::ColourRuns(json, halvorn::TSyntax::kJson);
    for (const auto& run : runs) jsonRuns << text(json, run);
    QCOMPARE(jsonRuns, (QStringList{"\"k\"", "\"v, \\\"q\"", "-1.5e3", "true"}));
    QVERIFY(runs[0].Colour != runs[1].Colour);  // a key is not a value
    QVERIFY(halvorn::ColourRuns(xml, halvorn::TSyntax::kNone).empty());
  }

  void timingBarsFollowThePhases() {
    // The fields are points in time and a bar runs from one to the next: Connect goes from 1 to 3.
    // The TLS time is left unset and gives no bar. The last bar ends at the last byte, 12, and not
    // at Total, 12.5.
    halvorn::TExchangeTimes t;
    t.NameLookup = 1;
    t.Connect = 3;
    t.RequestWritten = 4;
    t.FirstByte = 10;
    t.LastByte = 12;
    t.Total = 12.5;
    const auto bars = halvorn::TimingBars(t);
    QCOMPARE(bars.size(), std::size_t{5});  // no TLS phase over plain http
    QCOMPARE(bars[1].Phase, QStringLiteral("Connect"));
    QCOMPARE(bars[1].From, 1.0);
    QCOMPARE(bars[1].To, 3.0);
    QCOMPARE(bars[4].To, 12.0);
  }

  // A time-out or Cancel that ends an exchange draws the wait that ended
  // it, up to the exchange's end; another end draws no such bar.
  void timingBarsDrawTheWaitThatEndedAnExchange() {
    // In order: name lookup, connect, TLS, request written, first byte, last byte, total; -1 marks
    // a phase that did not take place. Bytes stopped at 10 and the exchange ended at 300, so a
    // time-out or Cancel draws a bar from 10 to 300. A closed connection ends with the Download
    // bar, here from 10 to 10.
    const halvorn::TExchangeTimes t = {1, 3, -1, 4, 10, 10, 300};
    const struct {
      halvorn::TFailureKind failure;
      const char* last;
    } cases[] = {{halvorn::TFailureKind::TimedOut, "Timed out"},
                 {halvorn::TFailureKind::Cancelled, "Cancelled"},
                 {halvorn::TFailureKind::ConnectionClosed, "Download"}};
    for (const auto& c : cases) {
      const auto bars = halvorn::TimingBars(t, c.failure);
      QCOMPARE(bars.back().Phase, QString::fromLatin1(c.last));
      QCOMPARE(bars.back().From, 10.0);
      QCOMPARE(bars.back().To, c.failure == halvorn::TFailureKind::ConnectionClosed ? 10.0 : 300.0);
    }
  }

  // Each bar has a key in the legend, both painted in the phase's colour,
  // and a phase keeps its colour in every row (a kept connection has no DNS,
  // connect or TLS bar, yet its Send is the first row's Send colour).
  // A request sent anew after its kept connection closed under it is no
  // retry: the retry answers a challenge.
  void timingRowsNameARequestSentAgain() {
    // "Sent again" needs the failed exchange before it to have used a kept connection. The fresh
    // record differs from first in ReusedConnection alone, and that turns the same second request
    // from "Sent again 2" into "Retry 2". Titles count from 1 while the index counts from 0.
    halvorn::TExchangeRecord first, again, challenged, retry;
    first.RequestHead = again.RequestHead = challenged.RequestHead = "GET / HTTP/1.1\r\n\r\n";
    first.ReusedConnection = true;
    first.Failure = {halvorn::TFailureKind::ConnectionClosed, "closed"};
    challenged.BytesReceived = 120;
    retry.RequestHead = "GET / HTTP/1.1\r\nAuthorization: Digest x\r\n\r\n";
    QCOMPARE(halvorn::TimingRowTitle({first, again}, 0), QStringLiteral("Request 1"));
    QCOMPARE(halvorn::TimingRowTitle({first, again}, 1), QStringLiteral("Sent again 2"));
    QCOMPARE(halvorn::TimingRowTitle({challenged, retry}, 1), QStringLiteral("Retry 2"));
    halvorn::TExchangeRecord fresh = first;
    fresh.ReusedConnection = false;  // a fresh connection that failed is never sent again
    QCOMPARE(halvorn::TimingRowTitle({fresh, again}, 1), QStringLiteral("Retry 2"));
  }

  void timingLegendKeysHaveTheirBarsColours() {
    halvorn::TExchangeRecord fresh, kept;
    fresh.Times = {2, 6, 12, 14, 30, 40, 40};
    // The three -1 values stand for DNS, connect and TLS, which a kept connection does not go
    // through. The row has three phases left against six in the fresh one.
    kept.Times = {-1, -1, -1, 4, 20, 30, 30};
    kept.ReusedConnection = true;
    halvorn::TTimingChart chart;
    chart.resize(900, 200);
    chart.SetExchanges({fresh, kept});
    const QImage image = chart.grab().toImage();
    QCOMPARE(image.size(), chart.size());  // one device pixel per pixel: the shapes' coordinates hold
    // The layout is computed a second time, outside the chart, from the same exchanges, width and
    // font metrics. It matches the grabbed image as long as the chart paints from those same
    // inputs.
    const auto rows = halvorn::TimingLayout({fresh, kept}, chart.width(), QFontMetrics(chart.font()));
    QCOMPARE(rows.size(), std::size_t{2});
    QCOMPARE(rows[0].Phases.size(), std::size_t{6});
    QCOMPARE(rows[1].Phases.size(), std::size_t{3});
    QMap<QString, QColor> colourOf;
    for (const auto& row : rows)
      for (const auto& phase : row.Phases) {
        const QString where = phase.Phase + QStringLiteral(" at ") + QString::number(row.Title.top());
        QVERIFY2(!phase.Key.isEmpty() && chart.rect().contains(phase.Key), qPrintable(where));
        QVERIFY2(phase.Label.startsWith(phase.Phase + QLatin1Char(' ')), qPrintable(where));
        QVERIFY2(phase.KeyText.left() > phase.Key.right(), qPrintable(where));  // the name follows its key
        QCOMPARE(image.pixelColor(phase.Key.center()), phase.Colour);
        // Sampled one pixel in from the corner, which is inside the bar and clear of its edge. The
        // map then holds the colour from the first row where a phase appears, and the second row's
        // phases are compared with it.
        QCOMPARE(image.pixelColor(phase.Bar.topLeft() + QPoint(1, 1)), phase.Colour);
        if (colourOf.contains(phase.Phase)) QCOMPARE(colourOf[phase.Phase], phase.Colour);
        colourOf[phase.Phase] = phase.Colour;
      }
    // Six phases, six colours, none of them the background's.
    QSet<QRgb> distinct;
    for (const QColor& colour : colourOf) distinct.insert(colour.rgb());
    QCOMPARE(distinct.size(), 6);
    QVERIFY(!distinct.contains(chart.palette().base().color().rgb()));
  }

  void aLargeMultistatusFillsInBatchesAndStops();

  // Rows come in batches; once sorted, later batches take their sorted
  // places, and an open row (its propstats, the red of a failed one, its
  // values) moves with its response.
  void multistatusModelSortsAnIndexOfTheBody() {
    const QByteArray body =
        "<multistatus xmlns=\"DAV:\"><response><href>/m/</href><propstat><prop><getetag>\"m\"</getetag>"
        "<comment>one\ntwo</comment></prop><status>HTTP/1.1 200 OK</status></propstat><propstat><prop><owner/></prop>"
        "<status>HTTP/1.1 403 Forbidden</status></propstat></response>"
        "<response><href>/z/</href></response><response><href>/a/</href></response>"
        "<response><href>/k&amp;/</href><href>/b/</href></response></multistatus>";
    std::vector<halvorn::TIndexedResponse> all;
    // The callback gets the responses in document order and returns true to go on reading. The
    // model is given the body and these entries separately, so the entries must come from the very
    // bytes passed to Reset.
    halvorn::StreamMultistatusIndex(std::string_view(body.constData(), static_cast<std::size_t>(body.size())),
                                    [&all](halvorn::TIndexedResponse&& at) {
                                      all.push_back(std::move(at));
                                      return true;
                                    });
    QCOMPARE(all.size(), std::size_t{4});
    halvorn::TMultistatusModel model;
    model.Reset(body);
    // Two of the four go in before the sort, so that the others arrive while a sort order is in
    // force.
    model.Append({all[0], all[1]});
    const auto column = [&model](int c) {
      QStringList out;
      for (int row = 0; row < model.rowCount(); ++row) out << model.index(row, c).data().toString();
      return out;
    };
    // A persistent index is adjusted by the model when rows move or are inserted; a plain
    // QModelIndex would keep the old row number. The response starts at row 0, goes to 1 in
    // descending order, and ends at 2 in ascending order.
    const QPersistentModelIndex open(model.index(0, 0));
    const QModelIndex forbidden = model.index(1, 0, open);
    QCOMPARE(forbidden.data().toString(), QStringLiteral("HTTP/1.1 403 Forbidden"));
    QCOMPARE(forbidden.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    QVERIFY(!model.index(0, 0, open).data(Qt::ForegroundRole).isValid());
    model.sort(0, Qt::DescendingOrder);
    QCOMPARE(column(0), (QStringList{"/z/", "/m/"}));
    QCOMPARE(open.row(), 1);
    model.Append({all[2], all[3]});
    // A response with two hrefs is one row, its hrefs decoded and joined, and it sorts by that
    // joined text: "/k&/, /b/" stands between "/m/" and "/a/".
    QCOMPARE(column(0), (QStringList{"/z/", "/m/", "/k&/, /b/", "/a/"}));
    QCOMPARE(open.row(), 1);
    QCOMPARE(model.parent(model.index(0, 0, open)), QModelIndex(open));
    // Three levels down: response, propstat, property. Column 1 holds the value, with its line
    // break drawn as an arrow so that the row stays one line high, while the tool tip keeps the
    // real break. Column 2 holds the namespace.
    const QModelIndex comment = model.index(1, 1, model.index(0, 0, open));
    QCOMPARE(comment.data().toString(), QStringLiteral("one \u21b5 two"));
    QCOMPARE(comment.data(Qt::ToolTipRole).toString(), QStringLiteral("one\ntwo"));
    QCOMPARE(model.index(1, 2, model.index(0, 0, open)).data().toString(), QStringLiteral("DAV:"));
    model.sort(0, Qt::AscendingOrder);
    QCOMPARE(column(0), (QStringList{"/a/", "/k&/, /b/", "/m/", "/z/"}));
    QCOMPARE(open.row(), 2);
    QVERIFY(!model.hasChildren(model.index(0, 0)));
    QCOMPARE(model.rowCount(open), 2);
  }

  // Rows come in batches of any size, and a view asks for them in any order.
  void multistatusModelServesRowsFromEveryBatch() {
    QByteArray body = "<multistatus xmlns=\"DAV:\">";
    constexpr int kResponses = 40;
    for (int i = 0; i < kResponses; ++i)
      body += "<response><href>/r" + QByteArray::number(i) + "</href>" +
              (i % 2 == 0 ? "<propstat><prop><getetag/></prop><status>HTTP/1.1 200 OK</status></propstat>" : "") +
              "</response>";
    body += "</multistatus>";
    std::vector<halvorn::TIndexedResponse> all;
    halvorn::StreamMultistatusIndex(std::string_view(body.constData(), static_cast<std::size_t>(body.size())),
                                    [&all](halvorn::TIndexedResponse&& at) {
                                      all.push_back(std::move(at));
                                      return true;
                                    });
    halvorn::TMultistatusModel model;
    model.Reset(body);
    // The batches grow by one, so they start at 0, 1, 3, 6, 10, 15, 21, 28 and 36. The last would
    // reach 45 and is cut to the 40 responses there are.
    for (std::size_t at = 0, size = 1; at < all.size(); at += size, ++size)
      model.Append({all.begin() + static_cast<std::ptrdiff_t>(at),
                    all.begin() + static_cast<std::ptrdiff_t>(std::min(at + size, all.size()))});
    QCOMPARE(model.rowCount(), kResponses);
    // The order jumps from end to start and crosses batch borders both ways: 5 and 6, 27 and 28,
    // 10 and 9. A lookup that remembers its last batch must still find the right one. Even rows
    // were given a propstat and so have children.
    for (const int row : {39, 0, 20, 1, 38, 5, 6, 4, 27, 28, 26, 10, 9, 11, 3}) {
      QCOMPARE(model.index(row, 0).data().toString(), QStringLiteral("/r%1").arg(row));
      QCOMPARE(model.hasChildren(model.index(row, 0)), row % 2 == 0);
    }
    QVERIFY(!model.index(kResponses, 0).isValid());
    QVERIFY(!model.index(0, 3).isValid());
  }

  // Stop goes when a reading ends: the tree keeps its place, or every row
  // would be laid out once more.
  void theTreeKeepsItsPlaceWhenStopGoes() {
    halvorn::TExchangeDetails details(nullptr);
    details.resize(700, 500);
    auto* tabs = details.findChild<QTabWidget*>(QStringLiteral("tabsDetails"));
    // The page must be the current one in a shown window before its layout gives the tree a real
    // size.
    tabs->setCurrentWidget(details.findChild<QWidget*>(QStringLiteral("tabMultistatus")));
    details.show();
    QVERIFY(QTest::qWaitForWindowExposed(&details));
    auto* stop = details.findChild<QPushButton*>(QStringLiteral("btnStopMultistatus"));
    auto* tree = details.findChild<QTreeView*>(QStringLiteral("treeMultistatus"));
    const auto placeWith = [&](bool shown) {
      stop->setVisible(shown);
      // Showing or hiding the button just asks for a new layout later. Activating it at once makes
      // the geometry read below that of the new state; otherwise the two calls could agree without
      // anything having been laid out.
      tree->parentWidget()->layout()->activate();
      return tree->geometry();
    };
    QCOMPARE(placeWith(true), placeWith(false));
  }

  void windowFillsEveryTab() {
    halvorn::TExchangeDetails details(nullptr);
    halvorn::TCheckDetails check;
    auto e = Exchange("PROPFIND / HTTP/1.0\r\nAuthorization: Basic dTpw\r\n\r\n");
    // An interim 102 head stands before the final one, and both must be shown. The entry with a
    // lone CR in it checks that a head line is not split there.
    e.ResponseHead = {"HTTP/1.1 102 Processing", "HTTP/1.1 207 Multi-Status", "X-A: 1\rX-B: 2",
                      "Content-Type: text/xml", ""};
    check.Exchanges = {e};
    check.StatusCode = 207;
    details.Show(check, kRadicaleLike.toStdString());
    auto* request = details.findChild<QPlainTextEdit*>(QStringLiteral("memoRequest"));
    auto* heads = details.findChild<QPlainTextEdit*>(QStringLiteral("memoResponseHeads"));
    auto* tree = details.findChild<QTreeView*>(QStringLiteral("treeMultistatus"));
    auto* tabs = details.findChild<QTabWidget*>(QStringLiteral("tabsDetails"));
    QVERIFY(request && heads && tree && tabs);
    QVERIFY(request->toPlainText().contains(QStringLiteral("Basic ****")));
    // Ticking the box writes the request text anew from the exchange already held; Show is not
    // called again.
    details.findChild<QCheckBox*>(QStringLiteral("chkShowCredentials"))->setChecked(true);
    QVERIFY(request->toPlainText().contains(QStringLiteral("Basic dTpw")));
    QVERIFY(heads->toPlainText().contains(QStringLiteral("HTTP/1.1 102 Processing\nHTTP/1.1 207")));
    // A CR inside a head line keeps the line whole, drawn as its control picture.
    QVERIFY(heads->toPlainText().contains(QStringLiteral("\nX-A: 1\u240DX-B: 2\nContent-Type: text/xml\n")));
    QAbstractItemModel* rows = tree->model();
    const auto text = [rows](int row, int column, const QModelIndex& parent = {}) {
      return rows->index(row, column, parent).data().toString();
    };
    QTRY_COMPARE(rows->rowCount(), 2);  // read on a thread of its own
    QTRY_VERIFY(!details.ReadingMultistatus());
    QCOMPARE(text(1, 1), QStringLiteral("Ann Example <ann@example.org>"));
    QVERIFY(
        details.findChild<QLabel*>(QStringLiteral("lblMultistatusSummary"))->text().contains(QStringLiteral("2 href")));
    QVERIFY(!request->toPlainText().contains(QStringLiteral("Warning")));
    QCOMPARE(text(1, 0, rows->index(0, 0)), QStringLiteral("HTTP/1.1 404 Not Found"));

    // Hrefs read decoded, as sent in the tool tip; a header click sorts.
    const char* encoded =
        "<?xml version='1.0'?><multistatus xmlns=\"DAV:\"><response><href>/dav/z%20last/</href><status>HTTP/1.1 200 "
        "OK</status>"
        "</response><response><href>/dav/J%C3%B8rn/</href><status>HTTP/1.1 200 OK</status></response></multistatus>";
    details.Show(check, encoded);
    QTRY_COMPARE(rows->rowCount(), 2);                       // the tree is read on a thread of its own
    QCOMPARE(text(0, 0), QStringLiteral("/dav/z%20last/"));  // the server's order, as sent
    QVERIFY(qobject_cast<halvorn::THrefDelegate*>(tree->itemDelegateForColumn(0)) != nullptr);
    // initStyleOption is protected, so a derived delegate is needed to see the text that would be
    // painted. The model keeps the href as sent; the decoding happens at drawing time.
    struct Probe : halvorn::THrefDelegate {
      QString Shown(const QModelIndex& index) const {
        QStyleOptionViewItem option;
        initStyleOption(&option, index);
        return option.text;
      }
    } probe;
    QCOMPARE(probe.Shown(tree->model()->index(0, 0)), QStringLiteral("/dav/z last/"));
    QCOMPARE(halvorn::THrefDelegate::Decoded(QStringLiteral("/dav/J%C3%B8rn/, /a%2Fb")),
             QString::fromUtf8("/dav/J\xc3\xb8rn/, /a/b"));
    // Sorting stays off until a header is clicked, or the server's order would be lost on opening.
    // The first click sorts ascending, where "/dav/J" comes before "/dav/z".
    QVERIFY(!tree->isSortingEnabled());
    emit tree->header()->sectionClicked(0);  // a click on the column's header
    QVERIFY(tree->isSortingEnabled());
    QCOMPARE(text(0, 0), QStringLiteral("/dav/J%C3%B8rn/"));
    tree->sortByColumn(0, Qt::DescendingOrder);
    QCOMPARE(text(0, 0), QStringLiteral("/dav/z%20last/"));

    // With status 200 and an empty body the multistatus tab is disabled. The exchanges are the
    // same as before, so the warning at the top of the request text comes from CredentialWarning
    // alone.
    check.StatusCode = 200;
    check.CredentialWarning = "The password went to 127.0.0.1:8080 in clear text (Basic over http)";
    details.Show(check, "");
    QVERIFY(!tabs->isTabEnabled(tabs->indexOf(details.findChild<QWidget*>(QStringLiteral("tabMultistatus")))));
    QVERIFY(request->toPlainText().startsWith(
        QStringLiteral("Warning: The password went to 127.0.0.1:8080 in clear text (Basic over http)\n")));
  }
};

void DetailsTest::aLargeMultistatusFillsInBatchesAndStops() {
  QByteArray body = "<multistatus xmlns=\"DAV:\">";
  constexpr int kResponses = 100000;
  for (int i = 0; i < kResponses; ++i)
    body += "<response><href>/r/" + QByteArray::number(i) + "</href><propstat><prop><getetag>\"" +
            QByteArray::number(i) + "\"</getetag></prop><status>HTTP/1.1 200 OK</status></propstat></response>";
  body += "</multistatus>";
  const std::string bytes = body.toStdString();  // read in place: it stays until the reading ends
  halvorn::TExchangeDetails details(nullptr);
  halvorn::TCheckDetails check;
  check.StatusCode = 207;
  auto* tree = details.findChild<QTreeView*>(QStringLiteral("treeMultistatus"));
  auto* model = details.findChild<halvorn::TMultistatusModel*>();
  auto* summary = details.findChild<QLabel*>(QStringLiteral("lblMultistatusSummary"));
  details.Show(check, bytes);
  // No events have run since Show, so this shows that Show returns while the reading is still
  // going on. The wait after it allows 20 seconds instead of the usual 5.
  QVERIFY(details.ReadingMultistatus());
  QTRY_VERIFY_WITH_TIMEOUT(!details.ReadingMultistatus(), 20000);
  QCOMPARE(model->rowCount(), kResponses);
  QCOMPARE(summary->text(), QStringLiteral("100000 href(s), 0 propstat(s) not 2xx"));
  // A response's rows are made when it is opened.
  const QModelIndex last = model->index(kResponses - 1, 0);
  // ReadWhole counts the responses read in full. Asking whether a row has children leaves it at 0,
  // and opening one row raises it to 1; reading 100000 responses up front would defeat the index.
  QCOMPARE(model->ReadWhole(), std::size_t{0});
  QVERIFY(model->hasChildren(last));
  tree->setExpanded(last, true);
  QCOMPARE(model->index(0, 1, model->index(0, 0, last)).data().toString(), QStringLiteral("\"99999\""));
  QCOMPARE(model->ReadWhole(), std::size_t{1});

  // Stop: what was read stays, the rest is not read.
  details.Show(check, bytes);
  // Stop is clicked before the event loop runs again. The row count below 100000 also shows that
  // the second Show cleared the rows of the first reading.
  details.findChild<QPushButton*>(QStringLiteral("btnStopMultistatus"))->click();
  QTRY_VERIFY_WITH_TIMEOUT(!details.ReadingMultistatus(), 20000);
  QVERIFY(model->rowCount() < kResponses);
  QVERIFY2(summary->text().contains(QStringLiteral("stopped")), qPrintable(summary->text()));
}

HALVORN_GUI_TEST_MAIN(DetailsTest)
#include "details_test.moc"
