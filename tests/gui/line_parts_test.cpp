// The parts behind the line view, each on its own: the text with its UTF-16
// map, find with its count, and the find bar's keys and case switch.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

#include "app/find_bar.h"
#include "app/line_rows.h"
#include "app/line_text.h"
#include "app/memotext.h"
#include "app/text_find.h"
#include "tests/gui/gui_test_support.h"

using halvorn::TByteNeedle;
using halvorn::TLineViewText;

class LinePartsTest : public QObject {
  Q_OBJECT

 private slots:
  void textMapsBytesToUnitsBothWays_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("ascii lines") << QByteArray("ab\ncd\r\n");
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
      QCOMPARE(unit, halvorn::Units16(std::string_view(text.Bytes).substr(0, offset)));
      QCOMPARE(text.OffsetOfUnit(unit), offset);
      if (offset == text.Bytes.size()) break;
    }
    QCOMPARE(text.LineOf(text.Bytes.size()), text.LineCount() - 1);
  }

  void rowsBreakLongLinesAtTheColumns_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QStringList>("rows");  // each row's text
    QTest::newRow("no line wider than the columns") << QByteArray("ab\ncd") << 4 << QStringList{"ab", "cd"};
    QTest::newRow("a long line in rows, the next whole")
        << QByteArray("abcdefghij\r\nxy\n") << 4 << QStringList{"abcd", "efgh", "ij", "xy"};
    QTest::newRow("exactly full rows") << QByteArray("abcdefgh\n") << 4 << QStringList{"abcd", "efgh"};
    // Columns count UTF-16 units: the emoji takes two, and is never split.
    QTest::newRow("two-unit characters") << QByteArray(
                                                "a\xf0\x9f\x98\x80"
                                                "bc\xc3\xa9"
                                                "d")
                                         << 3
                                         << QStringList{QString::fromUtf8("a\xf0\x9f\x98\x80"),
                                                        QString::fromUtf8("bc\xc3\xa9"), "d"};
    QTest::newRow("empty lines") << QByteArray("\n\nabcde") << 2 << QStringList{"", "", "ab", "cd", "e"};
  }
  void rowsBreakLongLinesAtTheColumns() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, columns);
    QFETCH(QStringList, rows);
    const TLineViewText text = TLineViewText::Prepare(bytes.toStdString());
    halvorn::TLineRows layout;
    layout.Set(&text, true, static_cast<std::size_t>(columns));
    QCOMPARE(layout.Count(), static_cast<std::size_t>(rows.size()));
    QStringList shown;
    halvorn::TRow row = layout.At(0);
    for (std::size_t r = 0; r < layout.Count(); ++r, row = layout.Next(row)) {
      QCOMPARE(layout.At(r), row);
      shown << halvorn::BytesToQString(std::string_view(text.Bytes).substr(row.From, row.To - row.From));
      // Every character of the row maps back to it.
      const std::string_view line = text.Line(row.Line);
      const std::size_t start = text.LineStart(row.Line);
      for (std::size_t offset = row.From; offset < row.To; offset = start + halvorn::NextBoundary(line, offset - start))
        QCOMPARE(layout.RowOf(offset), r);
    }
    QCOMPARE(shown, rows);
    layout.Set(&text, false, static_cast<std::size_t>(columns));
    QCOMPARE(layout.Count(), text.LineCount());
  }

  void rowsOfManyBlocksFindTheirLines() {
    // Long and short lines over many 64-line blocks: At and RowOf agree.
    std::string body;
    for (int i = 0; i < 1000; ++i) body += std::string(i % 7 == 0 ? 25 : 3, static_cast<char>('a' + i % 26)) + "\n";
    const TLineViewText text = TLineViewText::Prepare(body);
    halvorn::TLineRows layout;
    layout.Set(&text, true, 10);
    const std::size_t longLines = (1000 + 6) / 7;
    QCOMPARE(layout.Count(), 1000 + 2 * longLines);
    for (std::size_t r = 0; r < layout.Count(); r += 37) {
      const halvorn::TRow row = layout.At(r);
      QCOMPARE(layout.RowOf(row.From), r);
      QCOMPARE(text.LineOf(row.From), row.Line);
    }
  }

  void findStepsWrapsAndCounts() {
    struct Step {
      bool backward;
      std::size_t found;
      const char* status;
    };
    struct Case {
      const char* name;
      TByteNeedle needle;
      std::vector<Step> steps;
    };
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
      std::size_t from = 0, to = 0;
      for (const Step& step : c.steps) {
        const std::size_t found = find.Next(c.needle, from, to, step.backward);
        QVERIFY2(found == step.found, c.name);
        QTRY_VERIFY(find.Counted());
        QCOMPARE(find.Status(), QString::fromLatin1(step.status));
        if (found != halvorn::kNoMatch) from = found, to = found + c.needle.Bytes.size();
      }
    }
  }

  void findBarAsksAndClosesByKeys() {
    halvorn::TFindBar bar;
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    bar.Open();
    auto* field = bar.findChild<QLineEdit*>(QStringLiteral("findField"));
    auto* matchCase = bar.findChild<QCheckBox*>(QStringLiteral("findCase"));
    QSignalSpy asked(&bar, &halvorn::TFindBar::findRequested);
    QSignalSpy closed(&bar, &halvorn::TFindBar::closeRequested);
    QTest::keyClicks(field, "ab");
    QCOMPARE(asked.count(), 2);
    QCOMPARE(asked.last(), (QVariantList{false, true}));
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(asked.last(), (QVariantList{true, false}));
    QTest::keyClick(field, Qt::Key_F3);
    QCOMPARE(asked.last(), (QVariantList{false, false}));
    QCOMPARE(bar.Needle(), (TByteNeedle{"ab", true}));
    matchCase->click();
    QCOMPARE(asked.last(), (QVariantList{false, true}));
    QCOMPARE(bar.Needle(), (TByteNeedle{"ab", false}));
    QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(closed.count(), 1);
  }
};

HALVORN_GUI_TEST_MAIN(LinePartsTest)
#include "line_parts_test.moc"
