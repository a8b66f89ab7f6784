// The Formatted Body: layout only (every token's bytes kept), bounded however
// deep the nesting, off the window's thread, and cancellable.
#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QStatusBar>
#include <QtTest>
#include <string>

#include "app/details/body_format.h"
#include "app/details/depth_gutter.h"
#include "app/details/formatted_view.h"
#include "app/frmMainForm.h"
#include "app/lineview/line_view.h"
#include "app/lineview/line_view_text.h"
#include "tests/gui/gui_test_support.h"

namespace {

// Exactly the four characters that XML and JSON both count as whitespace. Every other byte is
// content to StripXml and StripJson, so a formatter that lost or added one would fail the
// comparisons built on them.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// XML: whitespace-only runs between '>' and '<' deleted.
std::string StripXml(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '>') {
      // Looks past the whole blank run before deciding. In "<r>\n  <s/>" the '>' is at 2 and j
      // stops at 6 on '<', so the three blanks between are dropped and the scan goes on at the
      // tag.
      std::size_t j = i + 1;
      while (j < text.size() && Blank(text[j])) ++j;
      out += '>';
      if (j < text.size() && text[j] == '<') {
        i = j;
        continue;
      }
      // Blanks before text are content and go back in unchanged. So do blanks after the last '>',
      // since j then reaches the end without meeting a '<': a line end that closes the body must
      // come through the formatter as it was.
      out.append(text, i + 1, j - i - 1);
      i = j;
      continue;
    }
    out += text[i++];
  }
  return out;
}

// JSON: whitespace outside strings deleted.
std::string StripJson(const std::string& text) {
  std::string out;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      out += c;
      if (c == '\\')
        out += text[++i];
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
      out += c;
    } else if (!Blank(c)) {
      out += c;
    }
  }
  return out;
}

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::size_t LongestLine(const std::string& text) {
  std::size_t longest = 0, start = 0;
  // Runs one step past the last byte so that a final line without a line break is measured too:
  // "ab\nabcd" gives 2 at the break and 7 - 3 = 4 at the end. Lengths are in bytes.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      longest = std::max(longest, i - start);
      start = i + 1;
    }
  }
  return longest;
}

template <typename T>
T* Child(QObject* parent, const char* name) {
  // Null when no child of type T has this object name. Callers use most results unchecked, so a
  // widget renamed in the form has to be renamed here as well.
  return parent->findChild<T*>(QString::fromLatin1(name));
}

halvorn::TFormattedBody Format(const std::string& body, const char* type, halvorn::TFormatControl* control = nullptr) {
  return halvorn::FormatBody(QByteArray::fromStdString(body), type, control);
}

// The row's body of this type stays as it came, with the row's reason.
void StaysRawSaying(const char* type) {
  // QFETCH reads the row of the test now running, so a test that calls this helper needs the
  // columns "body" and "reason" in its data function. A failed check returns from this helper
  // only, which is why the callers do nothing after it.
  QFETCH(QByteArray, body);
  QFETCH(QString, reason);
  const halvorn::TFormattedBody f = halvorn::FormatBody(body, type);
  QVERIFY(!f.Formatted);
  QCOMPARE(f.Reason, reason);
  QCOMPARE(QByteArray::fromStdString(f.Text), body);
}

// Runs a check in the window whose answer is a 200 with this type and body.
bool CheckAnswering(halvorn::TMainForm& form, const char* contentType, std::string body) {
  // Stands in for the network, so the address typed below is never contacted. The closure owns its
  // copies of the type and the body because the form keeps the runner and can call it after this
  // function's arguments are gone.
  form.SetQueryRunner([type = std::string(contentType), body = std::move(body)](const halvorn::TRequest&,
                                                                                const halvorn::TRequestCredentials&,
                                                                                const halvorn::TQueryOptions&) {
    halvorn::TQueryResult result;
    result.Answered = true;
    result.StatusCode = 200;
    result.StatusText = "OK";
    result.HeaderLines = {"Content-Type: " + type};
    // Copied, not moved, so that a second check in the same window would get the same answer.
    result.Body = body;
    return result;
  });
  form.show();
  Child<QLineEdit>(&form, "lblEditURL")->setText(QStringLiteral("http://127.0.0.1/"));
  QSignalSpy finished(&form, &halvorn::TMainForm::ExchangeFinished);
  Child<QAction>(&form, "RunURLcheck")->trigger();
  // The wait counts only signals that arrive while it runs, so the exchange has to finish from the
  // event loop and not inside trigger(). After five seconds without the signal the result is
  // false.
  return finished.wait(5000);
}

// The formatted text as the view shows it: indented from its depths.
std::string Shown(const halvorn::TFormattedBody& f) {
  const halvorn::TLineViewText text = halvorn::TLineViewText::Prepare(f.Text, f.Depths);
  return text.Shown(0, text.Bytes.size());
}

}  // namespace

// Qt Test runs the private slots as tests: a slot ending in _data fills the rows for the slot it
// is named after, and init runs again before each row. The early tests call the formatter
// directly; those that make a TMainForm go through the window's own actions.
class FormatterTest : public QObject {
  Q_OBJECT
 private slots:
  // The View switches an earlier window left on stay off: each test starts as a first start.
  void init() { halvorn::testing::ForgetWindowState(); }
  void onlyTheLayoutChanges_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("lines");  // at least
    QTest::newRow("getetag with entities")
        << QByteArray(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:multistatus xmlns:d=\"DAV:\"><d:response>"
               "<d:href>/a%20b/&amp;c</d:href><d:propstat><d:prop><d:getetag>&quot;1000-662bfbdd35370&quot;</d:getetag>"
               "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>\n")
        << QByteArray("application/xml; charset=utf-8") << 10;
    // Puts '>' where it ends no tag: in a comment, an instruction and an attribute value. StripXml
    // does not tell these apart, but it treats the original and the formatted text alike, so the
    // comparison still holds.
    QTest::newRow("char refs, CDATA, comments, PIs, quotes")
        << QByteArray(
               "<?xml version='1.0'?>\r\n<!-- a <comment> & more -->\r\n<?pi data > x?>\r\n"
               "<r a='x>\"y' b=\"it's &#x41;&#65;\">\r\n  <c><![CDATA[ <raw> ]] & ]]></c>\r\n"
               "\t<e/><!--inside--><?go?>\r\n</r>\r\n")
        << QByteArray("text/xml") << 7;
    QTest::newRow("internal subset")
        << QByteArray("<!DOCTYPE r [ <!ENTITY e \"a > b\"> <!-- ] > --> <?x ]?> ]><r><s>&e;</s><t/></r>")
        << QByteArray("text/xml") << 4;
    QTest::newRow("mixed content and blank text kept")
        << QByteArray("<r><p>one <b>two</b>  three<i/></p><q> </q><w>\n  a\n</w></r>") << QByteArray("text/xml") << 5;
    // The single byte F6 is a letter in Latin-1 and not valid UTF-8 by itself, so this row fails
    // if the text is recoded on its way through.
    QTest::newRow("Latin-1 bytes") << QByteArray(
                                          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><n>J\xF6rg</n><m/></r>")
                                   << QByteArray("text/xml") << 4;
    // Values that a parse and rewrite would change: the trailing zero of 1.50, -0, the forms of
    // the exponents, an integer beyond 64 bits and the escaped slash. The "}" inside a string must
    // not close an object.
    QTest::newRow("JSON escapes and numbers")
        << QByteArray(
               " {\"z\" : 1.50, \"a\":[-0, 1E+2, 1e-7, 10000000000000000000001],\"s\":\"\\u00e9\\\"\\\\\\/ \\n\","
               "\"e\" : { }, \"n\":[ ],\"l\":[true,false,null], \"\":{\"deep\":{\"x\":\"}\"}}}\n")
        << QByteArray("application/json") << 15;
  }
  void onlyTheLayoutChanges() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, type);
    QFETCH(int, lines);
    const halvorn::TFormattedBody f = halvorn::FormatBody(body, type);
    QVERIFY2(f.Formatted, qPrintable(f.Reason));
    const std::string original = body.toStdString();
    if (f.Kind == halvorn::TFormattedBody::kJson)
      QCOMPARE(StripJson(f.Text), StripJson(original));
    else
      QCOMPARE(StripXml(f.Text), StripXml(original));
    // Line breaks plus one gives the number of lines, as the last line need not end in a break.
    QVERIFY2(std::count(f.Text.begin(), f.Text.end(), '\n') + 1 >= lines, f.Text.c_str());
    QCOMPARE(f.Depths.Count(), halvorn::TLineIndex(f.Text).Count());  // a depth for every line the view has
  }

  void theEtagIsShownAsSent() {
    const halvorn::TFormattedBody f = Format(
        "<d:prop xmlns:d=\"DAV:\"><d:getetag>&quot;1000-662bfbdd35370&quot;</d:getetag><d:x a=\"&lt;\"/></d:prop>",
        "text/xml");
    QVERIFY(f.Formatted);
    QCOMPARE(QString::fromStdString(Shown(f)),
             QStringLiteral("<d:prop xmlns:d=\"DAV:\">\n  <d:getetag>&quot;1000-662bfbdd35370&quot;</d:getetag>\n"
                            "  <d:x a=\"&lt;\"/>\n</d:prop>"));
    // 99 is a depth this sample cannot have, so a missing entry fails the check and does not pass
    // for depth 0.
    QCOMPARE(f.Depths.At(1).value_or(99), 1u);  // the getetag line
    QCOMPARE(f.Depths.At(0).value_or(99), 0u);
  }

  void deepNestingIsBoundedAndItsDepthKept_data() {
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("depth");
    QTest::newRow("XML 20,000 deep") << QByteArray("text/xml") << 20000;
    QTest::newRow("XML 100,000 deep") << QByteArray("text/xml") << 100000;
    QTest::newRow("JSON 100,000 deep") << QByteArray("application/json") << 100000;
  }
  void deepNestingIsBoundedAndItsDepthKept() {
    QFETCH(QByteArray, type);
    QFETCH(int, depth);
    const bool xml = type.contains("xml");
    const std::string body =
        xml ? Repeat("<a>", depth) + Repeat("</a>", depth) : Repeat("[", depth) + Repeat("]", depth);
    const halvorn::TFormattedBody f = Format(body, type.constData());
    QVERIFY2(f.Formatted, qPrintable(f.Reason));
    // Indentation stops at 32 levels: no line shown past 64 blanks and its
    // token; the text itself holds no indentation, only the line breaks.
    QVERIFY(LongestLine(Shown(f)) <= 64 + 7);
    // At depth 3 the lines are <a>, <a>, <a></a>, </a>, </a>: 2 * 3 - 1 = 5. The text then grows
    // by the 4 breaks between them, and the deepest line is at depth 2, because the root counts as
    // 0. The same sums hold for brackets.
    QCOMPARE(f.Depths.Count(), static_cast<std::size_t>(2 * depth - 1));  // the innermost stays on one line
    QCOMPARE(f.Text.size(), body.size() + f.Depths.Count() - 1);
    QCOMPARE(f.Depths.Max(), static_cast<std::uint32_t>(depth - 1));
    QCOMPARE(xml ? StripXml(f.Text) : StripJson(f.Text), body);
  }

  // Open elements with names of every length to past a tag's first room,
  // thousands deep: each still matches its own end tag, and one that does
  // not is still caught where it is.
  void longNamesManyDeepMatchTheirEndTags() {
    std::vector<std::string> names;
    // Name lengths run from 1 to 90 bytes and then start over, so short and long names alternate
    // on the stack of open elements.
    for (int i = 0; i < 3000; ++i) names.push_back("e" + std::string(static_cast<std::size_t>(i % 90), 'x'));
    std::string opens, closes;
    for (const std::string& name : names) opens += "<" + name + ">";
    for (auto name = names.rbegin(); name != names.rend(); ++name) closes += "</" + *name + ">";
    const halvorn::TFormattedBody f = Format(opens + closes, "text/xml");
    QVERIFY2(f.Formatted, qPrintable(f.Reason));
    QCOMPARE(f.Depths.Max(), 2999u);
    // Replaces the first end tag, which belongs to the innermost element: 2999 % 90 is 29, so its
    // name is "e" and 29 times "x". Other open elements are called "ex", so only a comparison with
    // the innermost one catches the error. The reported column is that of the name, two past the
    // '<' at opens.size().
    const halvorn::TFormattedBody wrong = Format(opens + "</ex>" + closes.substr(closes.find('>') + 1), "text/xml");
    QVERIFY(!wrong.Formatted);
    QCOMPARE(wrong.Reason,
             QStringLiteral("Not well-formed XML (line 1, column %1): mismatched tag").arg(opens.size() + 2));
  }

  void largeJsonWithManyItems() {
    // About 1 MB: 1000 levels, 500,000 items in the innermost array.
    std::string body = Repeat("{\"k\":[", 999) + "[" + Repeat("1,", 499999) + "1]" + Repeat("]}", 999);
    const halvorn::TFormattedBody f = Format(body, "application/json");
    QVERIFY2(f.Formatted, qPrintable(f.Reason));
    // Each of the 999 outer pieces opens two levels, an object and its array, at depths 0 to 1997.
    // The innermost array opens at 1998 and its items lie at 1999.
    QCOMPARE(f.Depths.Max(), 1999u);
    QCOMPARE(StripJson(f.Text), body);
  }

  void invalidXmlSaysWhereAndWhy_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");
    // Lines count from 1 and columns from 0: in " </a>" the name that does not match is at column
    // 3. An early end is reported at the length of the last line, as in the unclosed rows: 7 for
    // "<a><b/>", 60000 for 20000 tags of three bytes.
    QTest::newRow("mismatched tag") << QByteArray("<a>\n <b>\n </a>")
                                    << "Not well-formed XML (line 3, column 3): mismatched tag";
    QTest::newRow("unbound prefix") << QByteArray("<d:a/>") << "Not well-formed XML (line 1, column 0): unbound prefix";
    QTest::newRow("undefined entity") << QByteArray("<a>&nbsp;</a>")
                                      << "Not well-formed XML (line 1, column 3): undefined entity";
    QTest::newRow("two roots") << QByteArray("<a/><b/>")
                               << "Not well-formed XML (line 1, column 4): junk after document element";
    QTest::newRow("unclosed") << QByteArray("<a><b/>") << "Not well-formed XML (line 1, column 7): no element found";
    QTest::newRow("deep and unclosed") << QByteArray::fromStdString(Repeat("<a>", 20000))
                                       << "Not well-formed XML (line 1, column 60000): no element found";
  }
  void invalidXmlSaysWhereAndWhy() { StaysRawSaying("text/xml"); }

  void xmlInAnEncodingTheParserDoesNotReadIsCheckedByQt() {
    // windows-1252: Qt decodes it, so the body is checked and laid out.
    const QByteArray body("<?xml version=\"1.0\" encoding=\"windows-1252\"?><r><n>\x80 J\xF6rg</n><m/></r>");
    const halvorn::TFormattedBody f = halvorn::FormatBody(body, "text/xml");
    QVERIFY2(f.Formatted, qPrintable(f.Reason));
    // Compared with the bytes as they came, so 80 and F6 must still be single bytes: the decoding
    // serves the check, and its result must not end up in the text.
    QCOMPARE(StripXml(f.Text), StripXml(body.toStdString()));
    const halvorn::TFormattedBody bad =
        halvorn::FormatBody("<?xml version=\"1.0\" encoding=\"windows-1252\"?><r><n></r>", "text/xml");
    QVERIFY(!bad.Formatted);
    // Only the start is compared, which leaves the column and the wording open, unlike in the rows
    // for UTF-8 text.
    QVERIFY2(bad.Reason.startsWith(QStringLiteral("Not well-formed XML (line 1")), qPrintable(bad.Reason));
  }

  void invalidJsonSaysWhereAndWhy_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");
    // Positions are byte offsets from 0. Here the '}' at 7 stands where a name is due after the
    // comma.
    QTest::newRow("trailing comma") << QByteArray("{\"a\":1,}")
                                    << "Not valid JSON (at byte 7): a member name is missing";
    // A leading zero is a complete number, so the error is at the next digit, where a comma or a
    // bracket should be.
    QTest::newRow("bad number") << QByteArray("[01]") << "Not valid JSON (at byte 2): a comma is missing";
    QTest::newRow("bad escape") << QByteArray("[\"\\x\"]") << "Not valid JSON (at byte 3): an unknown escape";
    QTest::newRow("two values") << QByteArray("{} {}") << "Not valid JSON (at byte 3): more follows the value";
    QTest::newRow("unclosed") << QByteArray("[[1]") << "Not valid JSON (at byte 4): the text ends early";
    QTest::newRow("wrong close") << QByteArray("[1}") << "Not valid JSON (at byte 2): a bracket does not match";
  }
  void invalidJsonSaysWhereAndWhy() { StaysRawSaying("application/json"); }

  void anEmptyBodyIsLeftAlone() {
    // A HEAD answer says what its body would be: there is nothing to lay out.
    halvorn::TMainForm form;
    QVERIFY(CheckAnswering(form, "application/xml", ""));
    auto* bar = Child<QStatusBar>(&form, "StatusBar1");
    const QString before = bar->currentMessage();
    Child<QAction>(&form, "FormattedBody")->trigger();
    // Asked right after the trigger, with no event loop in between: a run would still count as
    // running, as the window test below relies on, so this shows that none was started.
    QVERIFY(!form.findChild<halvorn::TFormattedView*>()->Running());
    QCOMPARE(bar->currentMessage(), before);  // no "Not well-formed XML" for no XML at all
  }

  void aCancelStopsTheWork() {
    const std::string body = Repeat("<a>x</a>", 1 << 20);
    for (const char* type : {"text/xml", "application/json"}) {
      halvorn::TFormatControl control;
      // Raised before the work starts, so the outcome does not depend on timing. Both bodies are
      // well formed, which leaves the cancel as the only reason for them not to be formatted.
      control.Cancel = true;
      const halvorn::TFormattedBody f =
          Format(type[0] == 't' ? "<r>" + body + "</r>" : "[" + Repeat("1,", 1 << 20) + "1]", type, &control);
      QVERIFY(f.Cancelled);
      QVERIFY(!f.Formatted);
    }
  }

  void theWindowFormatsOffItsThreadAndCanCancel() {
    halvorn::TMainForm form;
    // The body of a 20,000-deep answer, from a check as the user runs it.
    const int depth = 20000;
    QVERIFY(CheckAnswering(form, "text/xml", Repeat("<a>", depth) + Repeat("</a>", depth)));
    auto* box = Child<halvorn::TLineView>(&form, "memoResponseBody");
    // A copy, because the box's own bytes are replaced when the view is switched on, and the raw
    // body is needed for comparison until the end.
    const std::string raw = box->Bytes();
    auto* view = form.findChild<halvorn::TFormattedView*>();
    auto* toggle = Child<QAction>(&form, "FormattedBody");
    auto* cancel = Child<QAction>(&form, "CancelExchange");
    auto* bar = Child<QStatusBar>(&form, "StatusBar1");
    QVERIFY(view);

    toggle->trigger();
    // Keeps the event loop turning while it waits, which lets the window take over the result.
    QTRY_VERIFY_WITH_TIMEOUT(!view->Running(), 10000);
    QVERIFY2(box->LineCount() > 1, qPrintable(bar->currentMessage()));
    QCOMPARE(box->LineCount(), static_cast<std::size_t>(2 * depth - 1));
    QCOMPARE(StripXml(box->Bytes()), StripXml(raw));
    QCOMPARE(box->Syntax(), halvorn::TSyntax::kXml);
    // The depth past the indentation shows beside the text.
    auto* gutter = form.findChild<halvorn::TDepthGutter*>(QStringLiteral("depthGutter"));
    QVERIFY(gutter && gutter->isVisible());
    QCOMPARE(gutter->LabelOf(static_cast<std::size_t>(depth - 1)), QString::number(depth - 1));
    QCOMPARE(gutter->LabelOf(3), QString());
    QCOMPARE(bar->currentMessage(),
             QStringLiteral("Indentation stops at 32 levels; the left column shows deeper ones (to 19999)."));
    QCOMPARE(std::string(form.findChild<halvorn::TFormattedView*>()->RawBody()), raw);
    // Wrapped in a narrow window the indentation stops at half the width:
    // the column tells the depths from there on.
    Child<QAction>(&form, "WrapLines")->trigger();
    form.resize(420, form.height());
    QTRY_VERIFY(box->DepthsShown() < 20);
    QCOMPARE(gutter->LabelOf(20), QStringLiteral("20"));
    QCOMPARE(gutter->LabelOf(static_cast<std::size_t>(box->DepthsShown()) - 1), QString());
    // The column counts the indentation as drawn.
    box->GoToLine(1000);
    const double cw = QFontMetricsF(box->font()).horizontalAdvance(QLatin1Char('M'));
    // Measures the indentation in character widths from the first character of the text, which has
    // depth 0. Rounding takes up fractions of a pixel. The column in the position text counts from
    // 1, hence drawn + 1.
    const auto drawn = std::lround((box->CharRect(box->Cursor()).left() - box->CharRect(0).left()) / cw);
    QVERIFY(drawn < 64);
    QVERIFY2(box->PositionText().endsWith(QStringLiteral("column %1").arg(drawn + 1)), qPrintable(box->PositionText()));
    // Wrapping goes off again before the copy, so that the full 32 levels are back for the sums
    // below.
    Child<QAction>(&form, "WrapLines")->trigger();
    QCOMPARE(box->DepthsShown(), 32u);
    QCOMPARE(gutter->LabelOf(20), QString());
    // Copy Response Body copies the text as shown: indented up to 32 levels.
    Child<QAction>(&form, "MenuCopyBody")->trigger();
    const QString copied = QGuiApplication::clipboard()->text();
    QVERIFY(copied.startsWith(QStringLiteral("<a>\n  <a>\n    <a>\n")));
    QVERIFY(copied.contains(QStringLiteral("\n") + QString(64, QLatin1Char(' ')) + QStringLiteral("<a>\n") +
                            QString(64, QLatin1Char(' ')) + QStringLiteral("<a>")));
    qsizetype indentation = 0;  // the opening lines are 0 .. depth - 1 deep, the closing ones depth - 2 .. 0
    // For depth 3 this adds 0 for level 0, 2 * 2 for the two lines of level 1 and 4 for the single
    // innermost line: 8 blanks. The copied text is the raw body plus these and the 2 * depth - 2
    // line breaks.
    for (int level = 0; level < depth; ++level) indentation += 2 * std::min(level, 32) * (level < depth - 1 ? 2 : 1);
    QCOMPARE(copied.size(), static_cast<qsizetype>(raw.size()) + 2 * depth - 2 + indentation);

    // Off again: the body as it came.
    toggle->trigger();
    // Compared without waiting: going back to the raw body takes effect at once.
    QCOMPARE(box->Bytes(), raw);
    QVERIFY(!gutter->isVisible());

    // Cancel while it runs: the box keeps the body as it came, the view is off.
    toggle->trigger();
    // Running is true as soon as the toggle is triggered, and the action that ends an exchange is
    // enabled to end this run too. Both are checked before the event loop turns again.
    QVERIFY(view->Running());
    QVERIFY(cancel->isEnabled());
    cancel->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!view->Running(), 5000);
    QCOMPARE(box->Bytes(), raw);
    QVERIFY(!toggle->isChecked());
    QVERIFY(bar->currentMessage().contains(QStringLiteral("cancelled")));
    QVERIFY(!gutter->isVisible());
    QVERIFY(!cancel->isEnabled());
  }
};

// The class with Q_OBJECT is defined in this source file, so the generated .moc has to be included
// after it; without that its meta-object, through which Qt Test finds the slots, would be
// undefined.
HALVORN_GUI_TEST_MAIN(FormatterTest)
#include "formatter_test.moc"
