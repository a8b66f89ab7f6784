// The parts behind the line view, each on its own: the text with its UTF-16
// map and its lines' depths, the rows, find with its count, and the find
// bar's keys and case switch.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <chrono>

#include "app/lineview/find_bar.h"
#include "app/lineview/line_rows.h"
#include "app/lineview/line_view_text.h"
#include "app/lineview/memo_text.h"
#include "app/lineview/text_find.h"
#include "format/layout_writer.h"
#include "tests/gui/gui_test_support.h"

using halvorn::TByteNeedle;
using halvorn::TLineDepths;
using halvorn::TLineViewText;

namespace {

// Depths from a list: -1 for a line without one.
TLineDepths Depths(const QList<int>& list) {
  // AddLine opens a line without a depth, and SetLast then gives that newest line one, so the two
  // calls must come in this order. An empty list makes an empty TLineDepths, which the rows tests
  // use for text with no indentation.
  TLineDepths depths;
  for (const int d : list) {
    depths.AddLine();
    // The sign is tested before the cast, because -1 as an unsigned number would become a huge
    // depth instead of none.
    if (d >= 0) depths.SetLast(static_cast<std::uint32_t>(d));
  }
  return depths;
}

// The reverse of Depths(): a line without a depth reads back as -1, so a whole set of depths can
// be compared with a plain list in one QCOMPARE.
QList<int> ListOf(const TLineDepths& depths) {
  QList<int> list;
  for (std::size_t i = 0; i < depths.Count(); ++i) list << (depths.At(i) ? static_cast<int>(*depths.At(i)) : -1);
  return list;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot named with _data fills a table first, and the
// slot of the same name without it runs once for each row, reading the columns by QFETCH.
class LinePartsTest : public QObject {
  Q_OBJECT

 private slots:
  void textMapsBytesToUnitsBothWays_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("ascii lines") << QByteArray("ab\ncd\r\n");
    // An emoji of four bytes and two units, a lone 0xff, a two-byte character, a bare CR as a
    // break and a sequence cut off by the end of the text: 11 bytes that make 8 units.
    QTest::newRow("two-unit characters and stray bytes") << QByteArray("\xf0\x9f\x98\x80x\n\xff\xc3\xa9\r\xc3");
    // More than one block of the map (1024 lines), short lines scanned by the index.
    QTest::newRow("many blocks") << QByteArray("\xc3\xa9\n").repeated(3000);
  }
  void textMapsBytesToUnitsBothWays() {
    QFETCH(QByteArray, bytes);
    const TLineViewText text = TLineViewText::Prepare(bytes.toStdString());
    const QString shown = halvorn::BytesToQString(text.Bytes);
    QCOMPARE(text.UnitCount(), static_cast<std::size_t>(shown.size()));
    // Every character boundary: the units before it are those of the bytes
    // before it, and its unit maps back onto it.
    for (std::size_t offset = 0;; offset = halvorn::NextBoundary(text.Bytes, offset)) {
      const std::size_t unit = text.UnitOf(offset);
      // Units16 counts the prefix from its start each time, so the expected value does not rest on
      // the map under test.
      QCOMPARE(unit, halvorn::Units16(std::string_view(text.Bytes).substr(0, offset)));
      QCOMPARE(text.OffsetOfUnit(unit), offset);
      if (offset == text.Bytes.size()) break;
    }
    QCOMPARE(text.LineOf(text.Bytes.size()), text.LineCount() - 1);
  }

  void depthsFollowTheLinesTheWriterBegins_data() {
    // Writer steps: "M<d>" marks, "B<d>" breaks, anything else is copied.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("depths");
    QTest::addColumn<QByteArray>("shown");
    // A break writes just the line break and records the depth. The blanks appear in the shown
    // text alone, two for each level.
    QTest::newRow("elements") << QStringList{"M0", "<a>", "B1", "<b/>", "B0", "</a>"} << QByteArray("<a>\n<b/>\n</a>")
                              << QList<int>{0, 1, 0} << QByteArray("<a>\n  <b/>\n</a>");
    // The token holds CRLF, CR and LF, which make four lines. The mark gave the first a depth, the
    // next three have none, and B1 begins the fifth.
    QTest::newRow("breaks inside a copied token begin lines of no depth")
        << QStringList{"M0", "<c>x\r\ny\rz\n</c>", "B1", "<d/>"} << QByteArray("<c>x\r\ny\rz\n</c>\n<d/>")
        << QList<int>{0, -1, -1, -1, 1} << QByteArray("<c>x\r\ny\rz\n</c>\n  <d/>");
    // The copied CR and the LF of the break join into one CRLF, so there are two lines and not
    // three. Depth 3 shows as 6 blanks.
    QTest::newRow("a CR before a break is one break with it")
        << QStringList{"M0", "x\r", "B3", "y"} << QByteArray("x\r\ny") << QList<int>{0, 3}
        << QByteArray("x\r\n      y");
    // Two blanks are already on the line when the mark comes, so the line keeps no depth.
    QTest::newRow("a mark inside a line begins nothing")
        << QStringList{"  ", "M0", "<a/>"} << QByteArray("  <a/>") << QList<int>{-1} << QByteArray("  <a/>");
    QTest::newRow("blank lines before the first mark")
        << QStringList{"\n\r\n", "M0", "<a/>"} << QByteArray("\n\r\n<a/>") << QList<int>{-1, -1, 0}
        << QByteArray("\n\r\n<a/>");
    // B1 begins the second line at depth 1, and the copied CR ends that line without starting a
    // third.
    QTest::newRow("a final break adds no line") << QStringList{"M0", "<a/>", "B1", "\r"} << QByteArray("<a/>\n\r")
                                                << QList<int>{0, 1} << QByteArray("<a/>\n  \r");
    // The depths are kept as given, here 40 and 70000, while the blanks stop at 32 * 2 = 64.
    QTest::newRow("indentation stops at 32 levels")
        << QStringList{"M0", "[", "B40", "1", "B70000", "2"} << QByteArray("[\n1\n2") << QList<int>{0, 40, 70000}
        << QByteArray("[\n") + QByteArray(64, ' ') + "1\n" + QByteArray(64, ' ') + "2";
  }
  void depthsFollowTheLinesTheWriterBegins() {
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, text);
    QFETCH(QList<int>, depths);
    QFETCH(QByteArray, shown);
    halvorn::TLayoutWriter writer;
    // Both passes run through this one lambda, so the measuring pass and the writing pass cannot
    // differ in their steps.
    const auto round = [&] {
      for (const QString& step : steps) {
        // Parsed before the kind of step is known. For copied text the number is often not valid
        // and comes out as 0, which goes unused.
        const auto depth = static_cast<std::uint32_t>(step.mid(1).toUInt());
        // The length is tested first so that step[1] exists. The digit test lets a text that
        // merely starts with M or B through to Copy.
        if (step.size() > 1 && step[0] == 'M' && step[1].isDigit())
          writer.Mark(depth);
        else if (step.size() > 1 && step[0] == 'B' && step[1].isDigit())
          writer.Break(depth);
        else
          writer.Copy(step.toStdString());
      }
    };
    round();  // measuring
    writer.StartWriting();
    round();
    // C++ leaves the order of the two arguments open, so taking the text and taking the depths
    // must work in either order.
    const TLineViewText laidOut = TLineViewText::Prepare(writer.TakeText(), writer.TakeDepths());
    QCOMPARE(QByteArray::fromStdString(laidOut.Bytes), text);
    QCOMPARE(ListOf(laidOut.Depths), depths);
    QCOMPARE(laidOut.Depths.Count(), laidOut.Index.Count());  // one per line, as the index counts them
    QCOMPARE(QByteArray::fromStdString(laidOut.Shown(0, laidOut.Bytes.size())), shown);
  }

  void depthsGrowPastTwoBytesWhenNeeded() {
    // 70000 is above 65535, the most two bytes hold. The depth and the missing depth added before
    // it must survive the change to wider storage.
    const TLineDepths depths = Depths({3, -1, 70000, 0});
    QCOMPARE(ListOf(depths), (QList<int>{3, -1, 70000, 0}));
    // Max gives the depth itself, without the limit that IndentOf puts on the blanks: 70000 here,
    // against 64 for the same line.
    QCOMPARE(depths.Max(), 70000u);
    QCOMPARE(depths.IndentOf(0), 6u);
    QCOMPARE(depths.IndentOf(1), 0u);
    QCOMPARE(depths.IndentOf(2), 64u);
    QCOMPARE(depths.IndentOf(9), 0u);  // past the last line
  }

  void shownTextIndentsOnlyLinesBegunInside_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QByteArray>("shown");
    // "<a>\n<b>x</b>\n</a>", depths 0, 1, 0.
    QTest::newRow("all") << 0 << 17 << QByteArray("<a>\n  <b>x</b>\n</a>");
    QTest::newRow("from a line's start: its indentation is not taken") << 4 << 12 << QByteArray("<b>x</b>");
    QTest::newRow("across a line start") << 2 << 7 << QByteArray(">\n  <b>");
    QTest::newRow("up to a line start") << 0 << 4 << QByteArray("<a>\n");
    QTest::newRow("nothing") << 5 << 5 << QByteArray();
  }
  void shownTextIndentsOnlyLinesBegunInside() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QByteArray, shown);
    const TLineViewText text = TLineViewText::Prepare("<a>\n<b>x</b>\n</a>", Depths({0, 1, 0}));
    QCOMPARE(QByteArray::fromStdString(text.Shown(static_cast<std::size_t>(from), static_cast<std::size_t>(to))),
             shown);
  }

  void rowsBreakLongLinesAtTheColumns_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QStringList>("rows");  // each row's text, after the blanks drawn before it
    QTest::addColumn<QList<int>>("depths");
    QTest::newRow("no line wider than the columns")
        << QByteArray("ab\ncd") << 4 << QStringList{"ab", "cd"} << QList<int>{};
    // Rows hold no break bytes: the CRLF is in neither "ij" nor "xy", and the final LF adds no
    // empty row.
    QTest::newRow("a long line in rows, the next whole")
        << QByteArray("abcdefghij\r\nxy\n") << 4 << QStringList{"abcd", "efgh", "ij", "xy"} << QList<int>{};
    // Eight characters fill two rows of four, with no empty third row after them.
    QTest::newRow("exactly full rows") << QByteArray("abcdefgh\n") << 4 << QStringList{"abcd", "efgh"} << QList<int>{};
    // Depth 2 takes 4 of the 8 columns, which leaves 4 for text on each row of the line.
    QTest::newRow("an indented line keeps its indentation on every row")
        << QByteArray("abcdefg\nxy") << 8 << QStringList{"    abcd", "    efg", "xy"} << QList<int>{2, 0};
    // Depth 10 would be 20 blanks. They stop at 6 / 2 = 3, so there is still room for 3 characters
    // a row.
    QTest::newRow("indentation past half the columns stops there")
        << QByteArray("abcdefg\nxy") << 6 << QStringList{"   abc", "   def", "   g", "xy"} << QList<int>{10, -1};
    // Depth 5 is cut to 2 blanks. "abc" would fit into 4 columns by itself, but 2 + 3 = 5 does
    // not, so it breaks after "ab".
    QTest::newRow("indentation alone makes a line too wide")
        << QByteArray("abc\nc") << 4 << QStringList{"  ab", "  c", "c"} << QList<int>{5, 0};
    // Columns count UTF-16 units: the emoji takes two, and is never split.
    QTest::newRow("two-unit characters") << QByteArray(
                                                "a\xf0\x9f\x98\x80"
                                                "bc\xc3\xa9"
                                                "d")
                                         << 3
                                         << QStringList{QString::fromUtf8("a\xf0\x9f\x98\x80"),
                                                        QString::fromUtf8("bc\xc3\xa9"), "d"}
                                         << QList<int>{};
    // An empty line still takes a row, else the rows after it would map to the wrong lines.
    QTest::newRow("empty lines") << QByteArray("\n\nabcde") << 2 << QStringList{"", "", "ab", "cd", "e"}
                                 << QList<int>{};
  }
  void rowsBreakLongLinesAtTheColumns() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, columns);
    QFETCH(QStringList, rows);
    QFETCH(QList<int>, depths);
    const TLineViewText text = TLineViewText::Prepare(bytes.toStdString(), Depths(depths));
    halvorn::TLineRows layout;
    layout.Set(&text, true, static_cast<std::size_t>(columns));
    // CountMore works for at most about the time given and returns whether the count is whole. Ten
    // seconds is ample here, so Count() below is exact and not an estimate.
    QVERIFY(layout.CountMore(std::chrono::seconds(10)));
    QCOMPARE(layout.Count(), static_cast<std::size_t>(rows.size()));
    QStringList shown;
    halvorn::TRow row = layout.At(0);
    // Rows are reached in two ways, by Next from the row before and by At from the number, and
    // both must give the same row. The last Next has no row to go to and returns the row it was
    // given.
    for (std::size_t r = 0; r < layout.Count(); ++r, row = layout.Next(row)) {
      QCOMPARE(layout.At(r), row);
      shown << QString(static_cast<qsizetype>(row.Lead), QLatin1Char(' ')) +
                   halvorn::BytesToQString(std::string_view(text.Bytes).substr(row.From, row.To - row.From));
      // Every character of the row maps back to it.
      const std::string_view line = text.Line(row.Line);
      const std::size_t start = text.LineStart(row.Line);
      // NextBoundary works within the line, so the offset is made relative to the line's start and
      // then moved back.
      for (std::size_t offset = row.From; offset < row.To; offset = start + halvorn::NextBoundary(line, offset - start))
        QCOMPARE(layout.RowOf(offset), r);
    }
    QCOMPARE(shown, rows);
    // Without wrap each line is one row, and its blanks are no longer cut to half the columns:
    // depth 10 leads with 20 here, where it led with 3 of 6 columns above.
    layout.Set(&text, false, static_cast<std::size_t>(columns));
    QCOMPARE(layout.Count(), text.LineCount());
    for (std::size_t line = 0; line < text.LineCount(); ++line) QCOMPARE(layout.At(line).Lead, text.IndentOf(line));
  }

  void rowsOfManyBlocksFindTheirLines() {
    // Long and short lines over many 64-line blocks: At and RowOf agree,
    // whether the rows before were counted by asking or in slices.
    std::string body;
    for (int i = 0; i < 1000; ++i) body += std::string(i % 7 == 0 ? 25 : 3, static_cast<char>('a' + i % 26)) + "\n";
    const TLineViewText text = TLineViewText::Prepare(body);
    const std::size_t longLines = (1000 + 6) / 7;
    const std::size_t rows = 1000 + 2 * longLines;
    halvorn::TLineRows layout;
    layout.Set(&text, true, 10);
    QVERIFY(!layout.Counted());
    QVERIFY(layout.Count() >= 1000);  // an estimate: every line has a row at least
    // Asked before any counting: a row deep in the text, then the last one.
    QCOMPARE(layout.RowOf(text.LineStart(700)), 700 + 2 * (700 / 7));
    QCOMPARE(layout.At(700 + 2 * (700 / 7)).Line, std::size_t{700});
    const halvorn::TRow last = layout.At(layout.Count() + 100);  // past the end: the last row
    QCOMPARE(last.Line, std::size_t{999});
    // Next stays on the last row, so a walk over the rows must end by the count and not wait for
    // Next to run out.
    QCOMPARE(layout.Next(last), last);
    // Reaching the last row took counting the rows of all lines before it, so the count is whole
    // with no call of CountMore.
    QVERIFY(layout.Counted());
    QCOMPARE(layout.Count(), rows);

    halvorn::TLineRows sliced;
    sliced.Set(&text, true, 10);
    // The limit on the slices ends the loop if counting makes no progress. The check of Counted()
    // below then fails instead of the test hanging.
    for (int slice = 0; slice < 100000 && !sliced.CountMore(std::chrono::microseconds(1)); ++slice) {
    }
    QVERIFY(sliced.Counted());
    QCOMPARE(sliced.Count(), rows);
    // Steps of 37 rows land at different places within the blocks, and 35 rows are enough to
    // compare the two layouts.
    for (std::size_t r = 0; r < rows; r += 37) {
      const halvorn::TRow row = sliced.At(r);
      QCOMPARE(sliced.RowOf(row.From), r);
      QCOMPARE(text.LineOf(row.From), row.Line);
      QCOMPARE(layout.At(r), row);
    }
  }

  void findStepsWrapsAndCounts() {
    struct Step {
      bool backward;
      std::size_t found;
      const char* status;
    };
    // The steps of a case run in order on one TTextFind, each starting from the match the step
    // before it found.
    struct Case {
      const char* name;
      TByteNeedle needle;
      std::vector<Step> steps;
    };
    // The three words start at offsets 0, 4 and 8. With case just the one at 4 matches, so steps
    // both ways wrap back to it.
    const TLineViewText text = TLineViewText::Prepare("Axe axe\nAXE\n");
    const Case cases[] = {
        {"with case", {"axe", true}, {{false, 4, "1 of 1"}, {false, 4, "1 of 1"}, {true, 4, "1 of 1"}}},
        {"without case",
         {"axe", false},
         {{false, 0, "1 of 3"}, {false, 4, "2 of 3"}, {false, 8, "3 of 3"}, {false, 0, "1 of 3"}, {true, 8, "3 of 3"}}},
        {"absent", {"axes", false}, {{false, halvorn::kNoMatch, "No matches"}}},
    };
    for (const Case& c : cases) {
      halvorn::TTextFind find;
      find.SetText(&text);
      // An empty range at 0 stands for a cursor before the first character. A match that starts
      // right there counts as the next one.
      std::size_t from = 0, to = 0;
      for (const Step& step : c.steps) {
        const std::size_t found = find.Next(c.needle, from, to, step.backward);
        QVERIFY2(found == step.found, c.name);
        // Next returns the match at once, but the count arrives later through the event loop, so
        // the status is read after the count is whole.
        QTRY_VERIFY(find.Counted());
        QCOMPARE(find.Status(), QString::fromLatin1(step.status));
        // The comma makes both assignments depend on the condition. Without a match the range
        // stays where it was.
        if (found != halvorn::kNoMatch) from = found, to = found + c.needle.Bytes.size();
      }
    }
  }

  void findBarAsksAndClosesByKeys() {
    halvorn::TFindBar bar;
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    bar.Open();
    // The children are found by object name. A name changed in the bar makes findChild return null
    // here.
    auto* field = bar.findChild<QLineEdit*>(QStringLiteral("findField"));
    auto* matchCase = bar.findChild<QCheckBox*>(QStringLiteral("findCase"));
    // The spies start after Open(), so the counts below hold just what the keys cause.
    QSignalSpy asked(&bar, &halvorn::TFindBar::findRequested);
    QSignalSpy closed(&bar, &halvorn::TFindBar::closeRequested);
    QTest::keyClicks(field, "ab");
    QCOMPARE(asked.count(), 2);
    // The first argument is true for a step backward. The second is true when the needle has
    // changed, by typing or by the case box, and false when a key steps on with the same needle.
    QCOMPARE(asked.last(), (QVariantList{false, true}));
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(asked.last(), (QVariantList{true, false}));
    QTest::keyClick(field, Qt::Key_F3);
    QCOMPARE(asked.last(), (QVariantList{false, false}));
    // The needle heeds case from the start, so the click below turns that off.
    QCOMPARE(bar.Needle(), (TByteNeedle{"ab", true}));
    matchCase->click();
    QCOMPARE(asked.last(), (QVariantList{false, true}));
    QCOMPARE(bar.Needle(), (TByteNeedle{"ab", false}));
    QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(closed.count(), 1);
  }
};

// The class with Q_OBJECT is declared in this .cpp, so the moc output is included at the end,
// after the class it refers to.
HALVORN_GUI_TEST_MAIN(LinePartsTest)
#include "line_parts_test.moc"
