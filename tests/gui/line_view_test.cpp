// The response boxes' line view: lines over the exact bytes, selection by
// mouse and keys, copy, find with its count, screen-reader text, and a body
// of a million lines.
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <chrono>
#include <thread>

#include "app/lineview/line_view.h"
#include "app/lineview/memo_text.h"
#include "tests/gui/gui_test_support.h"

using halvorn::TLineView;

// Each test works on a view of its own: Qt Test calls init() before and cleanup() after each test
// and each row of its data, so no text, selection or open find bar carries over.
class LineViewTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TLineView> view_;

  // Copies the selected bytes, so a result stays valid when the view's text changes. Nothing
  // selected gives an empty string.
  std::string Selected() const { return std::string(view_->SelectedBytes()); }

 private slots:
  // The small fixed size matters: the tests of scrolling and wrapping need text that does not fit.
  // Painting and focus need a window that is really on the screen, hence the wait.
  void init() {
    view_ = std::make_unique<TLineView>();
    view_->resize(400, 200);
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
  }
  // Runs after a failed test as well. Locals of the test, such as actions whose parent is the
  // view, are gone by then.
  void cleanup() { view_.reset(); }

  void linesAndTextFromTheBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("text");
    // An empty text still has one line, an empty one, so there is a line for the cursor to be on.
    QTest::newRow("empty") << QByteArray() << QStringList{""} << QString();
    // CRLF, CR and LF each end one line, and two LFs in a row leave an empty line between them.
    // The text keeps the breaks as they came.
    QTest::newRow("mixed breaks, final break adds no line")
        << QByteArray("a\r\nbb\rc\n\nd\n") << QStringList{"a", "bb", "c", "", "d"} << QString("a\r\nbb\rc\n\nd\n");
    QTest::newRow("no final break") << QByteArray("x\ny") << QStringList{"x", "y"} << QString("x\ny");
    // The lone 0xe9 is no UTF-8, so it is shown as the Latin-1 character of that value, while the
    // valid pair before it stays one character.
    QTest::newRow("utf-8 kept, other bytes as latin-1")
        << QByteArray("J\xc3\xb8rn\ncaf\xe9")
        << QStringList{QString::fromUtf8("J\xc3\xb8rn"), QString::fromUtf8("caf\xc3\xa9")}
        << QString::fromUtf8("J\xc3\xb8rn\ncaf\xc3\xa9");
  }
  void linesAndTextFromTheBytes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QFETCH(QString, text);
    view_->SetBytes(bytes.toStdString());
    QStringList shown;
    for (std::size_t i = 0; i < view_->LineCount(); ++i) {
      const std::string_view line = view_->Line(i);
      shown << halvorn::BytesToQString(line);
    }
    QCOMPARE(shown, lines);
    // Read through the property system by name, as tools outside the class would read it.
    QCOMPARE(view_->property("plainText").toString(), text);
  }

  void keysSelectAndCopyTheExactBytes() {
    view_->SetBytes(
        "ab\xc3\xa9"
        "d\r\nsecond\r\n\xff");
    view_->setFocus();
    // Shift+End stops before the CRLF, so the break is not selected.
    QTest::keyClick(view_.get(), Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(Selected(), std::string("ab\xc3\xa9"
                                     "d"));
    // The cursor goes from 5 to 4 over "d", then from 4 to 2 over both bytes of the accented
    // letter. A stop at 3 would cut that character in half.
    QTest::keyClick(view_.get(), Qt::Key_Left, Qt::ShiftModifier);  // one character, two bytes back
    QTest::keyClick(view_.get(), Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(Selected(), std::string("ab"));
    QTest::keyClick(view_.get(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(Selected(), std::string("ab\xc3\xa9"
                                     "d\r\nse"));

    QTest::keyClick(view_.get(), Qt::Key_C, Qt::ControlModifier);
    QClipboard* clipboard = QGuiApplication::clipboard();
    QCOMPARE(clipboard->text(), QString::fromUtf8("ab\xc3\xa9"
                                                  "d\r\nse"));
    // The selection is valid UTF-8, so the text alone gives back its bytes and no raw copy is put
    // beside it.
    QVERIFY(!clipboard->mimeData()->hasFormat("application/octet-stream"));

    QTest::keyClick(view_.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view_.get(), Qt::Key_C, Qt::ControlModifier);
    // With the lone 0xff selected, the text alone no longer tells the bytes: it carries the
    // character as c3 bf. The exact bytes therefore go along in a format of their own.
    QCOMPARE(clipboard->mimeData()->data("application/octet-stream"), QByteArray("ab\xc3\xa9"
                                                                                 "d\r\nsecond\r\n\xff"));
    QCOMPARE(clipboard->text(), QString::fromUtf8("ab\xc3\xa9"
                                                  "d\r\nsecond\r\n\xc3\xbf"));

    // Ctrl+End, then Shift+Home selects the last line alone.
    QTest::keyClick(view_.get(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(view_.get(), Qt::Key_Home, Qt::ShiftModifier);
    QCOMPARE(Selected(), std::string("\xff"));
  }

  void mouseSelects() {
    view_->SetBytes("first line\nsecond line\n");
    const QRect start = view_->CharRect(11);  // 's' of "second"
    const QRect end = view_->CharRect(17);    // ' ' after "second"
    // One pixel inside the left edge of the "s", so that the press falls before the letter and not
    // after it.
    QTest::mousePress(view_->viewport(), Qt::LeftButton, {}, start.center() - QPoint(start.width() / 2 - 1, 0));
    // The move is built by hand because it must say that the left button is held: no button
    // changed, but the left one is down. Without that it would be a plain move and not a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(end.left() + 1, end.center().y()),
                     view_->viewport()->mapToGlobal(QPointF(end.left() + 1, end.center().y())), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view_->viewport(), &move);
    QTest::mouseRelease(view_->viewport(), Qt::LeftButton, {}, end.topLeft());
    QCOMPARE(Selected(), std::string("second"));
    // Offset 2 is the "r" of "first". A double click takes the whole word and leaves out the blank
    // after it.
    QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, view_->CharRect(2).center());
    QCOMPARE(Selected(), std::string("first"));
  }

  void findWithCountAndWrap() {
    // The needle " x" starts at offsets 3, 9 and 17, which are the anchors checked below.
    view_->SetBytes("one x\ntwo x\nthree x\n");
    view_->setFocus();
    QTest::keyClick(view_.get(), Qt::Key_F, Qt::ControlModifier);
    auto* field = view_->findChild<QLineEdit*>(QStringLiteral("findField"));
    auto* count = view_->findChild<QLabel*>(QStringLiteral("findCount"));
    QVERIFY(field->isVisible());
    // Focus can arrive a little after the key, through the window system, so it is waited for
    // before typing.
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClicks(field, " x");
    QTRY_COMPARE(view_->Anchor(), std::size_t{3});  // found on the find's worker
    QTRY_COMPARE(count->text(), QStringLiteral("1 of 3"));
    // The count is whole by now, and a step is done within the key press, so the anchors are
    // compared without waiting.
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(view_->Anchor(), std::size_t{9});
    QTest::keyClick(field, Qt::Key_F3);
    QCOMPARE(view_->Anchor(), std::size_t{17});
    QTest::keyClick(field, Qt::Key_F3);  // wraps to the top
    QCOMPARE(view_->Anchor(), std::size_t{3});
    QTest::keyClick(field, Qt::Key_F3, Qt::ShiftModifier);  // and back to the end
    QCOMPARE(view_->Anchor(), std::size_t{17});
    QTRY_COMPARE(count->text(), QStringLiteral("3 of 3"));
    QCOMPARE(Selected(), std::string(" x"));

    // FindNext answers by its return value before it comes back, while the label of the bar
    // follows later.
    QVERIFY(!view_->FindNext(QStringLiteral("absent")));
    QTRY_COMPARE(count->text(), QStringLiteral("No matches"));
    // Esc closes the find bar and goes to no window shortcut.
    QAction escape(view_.get());
    // The action is on the stack with the view as its parent. It is destroyed before cleanup()
    // resets the view and leaves the parent's list then, so it is not deleted twice.
    escape.setShortcut(Qt::Key_Escape);
    escape.setShortcutContext(Qt::WindowShortcut);
    view_->addAction(&escape);
    QSignalSpy fired(&escape, &QAction::triggered);
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!field->isVisible());
    QCOMPARE(fired.count(), 0);
  }

  void findWithNoMatchSelectsNothing_data() {
    QTest::addColumn<QString>("typed");   // a prefix that matches
    QTest::addColumn<QString>("more");    // typed on, after which nothing matches
    QTest::addColumn<bool>("matchCase");  // off while typing, then on
    // "tw" matches in "two", and "twz" matches nowhere.
    QTest::newRow("typed on") << "tw"
                              << "z" << false;
    // "TW" matches "two" while case is ignored, and nothing once the box is clicked again.
    QTest::newRow("case switched") << "TW"
                                   << "" << true;
  }
  void findWithNoMatchSelectsNothing() {
    QFETCH(QString, typed);
    QFETCH(QString, more);
    QFETCH(bool, matchCase);
    view_->SetBytes("one x\ntwo x\nthree x\n");
    view_->setFocus();
    QTest::keyClick(view_.get(), Qt::Key_F, Qt::ControlModifier);
    auto* field = view_->findChild<QLineEdit*>(QStringLiteral("findField"));
    auto* count = view_->findChild<QLabel*>(QStringLiteral("findCount"));
    auto* matchCaseBox = view_->findChild<QCheckBox*>(QStringLiteral("findCase"));
    // The box starts with case heeded, so this first click turns it off and the one after typing
    // turns it on again.
    if (matchCase) matchCaseBox->click();  // off while typing
    QTest::keyClicks(field, typed);
    // The match must be in place before the needle changes, or there would be no selection to give
    // up.
    QTRY_COMPARE(Selected(), std::string("tw"));  // found on the find's worker
    QTest::keyClicks(field, more);
    if (matchCase) matchCaseBox->click();
    QTRY_COMPARE(count->text(), QStringLiteral("No matches"));
    QCOMPARE(Selected(), std::string());
    // "one x\n" is 6 bytes, so the cursor is back at the start of "tw" and not at 8, where the
    // match ended.
    QCOMPARE(view_->Cursor(), std::size_t{6});  // where the match began
    // A further step with a needle that has no match must not bring the old selection back.
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(Selected(), std::string());
  }

  void findSearchesOnAWorkerThatTheNextKeyCancels() {
    // 64 MiB: "ab" every 4 KiB from byte 1000, and ten "abc" from 40 MiB
    // between them, so the two needles' counts tell their searches apart.
    constexpr std::size_t kLate = (40u << 20) + 100;
    std::string body(64u << 20, '.');
    // One "ab" in each block of 4096 bytes, and 64 MiB / 4096 = 16384 blocks.
    for (std::size_t at = 1000; at + 2 <= body.size(); at += 4096) body.replace(at, 2, "ab");
    // These start at byte 100 of their blocks and so miss the "ab" at byte 1000. Each holds an
    // "ab" too, which makes 16384 + 10 = 16394 matches for "ab" and 10 for "abc".
    for (std::size_t i = 0; i < 10; ++i) body.replace(kLate + i * 4096, 3, "abc");
    view_->SetBytes(std::move(body));
    view_->setFocus();
    QTest::keyClick(view_.get(), Qt::Key_F, Qt::ControlModifier);
    auto* field = view_->findChild<QLineEdit*>(QStringLiteral("findField"));
    QTRY_VERIFY(field->hasFocus());
    QStringList statuses;
    // Keeps each status as it is reported, since the ones before the last would otherwise be gone
    // by the time the test looks.
    connect(view_.get(), &TLineView::findStatusChanged, this, [&] { statuses << view_->FindStatus(); });
    // The largest number named in the statuses so far. Words that are no number convert to 0 and
    // do not count.
    const auto largestCount = [&] {
      qulonglong largest = 0;
      for (const QString& status : statuses) {
        const QStringList words = status.split(QLatin1Char(' '));
        for (const QString& word : words) largest = std::max(largest, word.toULongLong());
      }
      return largest;
    };

    // Three keys with no turn of the event loop between: the keys never wait
    // for a search, and the first two searches are cancelled: nothing of
    // theirs is counted or selected.
    QTest::keyClicks(field, "ab");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // its reports wait, unread, for the next key
    QTest::keyClick(field, Qt::Key_C);
    // Read before the event loop runs again: the third key has started its own search, and what
    // the earlier ones found in the 50 ms has moved nothing.
    QCOMPARE(view_->FindStatus(), QStringLiteral("Searching..."));
    QCOMPARE(view_->Anchor(), std::size_t{0});
    QVERIFY(view_->FindSearching());
    // Longer than the default wait, as 64 MiB may take a while on a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(view_->FindCounted(), 20000);
    QCOMPARE(view_->FindStatus(), QStringLiteral("1 of 10"));
    QCOMPARE(view_->Anchor(), kLate);
    QCOMPARE(Selected(), std::string("abc"));
    // "abc" has 10 matches and the needles before it have thousands, so a number above 10 would be
    // a report from a cancelled search.
    QCOMPARE(largestCount(), qulonglong{10});

    // One key back: the match in place stays selected, and the count grows
    // as the worker goes before it is whole.
    statuses.clear();
    // The needle is "ab" again, and the "abc" in place starts with it. Before it lie the 10240
    // blocks of the first 40 MiB with one "ab" each, so it is number 10241.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTRY_VERIFY_WITH_TIMEOUT(view_->FindCounted(), 20000);
    QCOMPARE(view_->Anchor(), kLate);
    QCOMPARE(view_->FindStatus(), QStringLiteral("10241 of 16394"));
    QVERIFY2(statuses.filter(QStringLiteral(" so far")).size() >= 2, qPrintable(statuses.join(QLatin1Char('|'))));

    // Steps from the current match are there at once, with the count.
    QTest::keyClick(field, Qt::Key_F3);
    // The next "ab" is the regular one in the same block, at byte 1000 of it, 900 bytes on.
    QCOMPARE(view_->Anchor(), std::size_t{(40u << 20) + 1000});
    QCOMPARE(view_->FindStatus(), QStringLiteral("10242 of 16394"));
    QTest::keyClick(field, Qt::Key_F3, Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_F3, Qt::ShiftModifier);
    // Two steps back: first to the "abc" at kLate, number 10241, then to the "ab" of the block
    // before, number 10240.
    QCOMPARE(view_->Anchor(), std::size_t{1000 + 10239 * 4096});
    QCOMPARE(view_->FindStatus(), QStringLiteral("10240 of 16394"));
    // With the cursor at the top no match lies before it, so a step backward has to wrap.
    view_->Select(0, 0);
    QTest::keyClick(field, Qt::Key_F3, Qt::ShiftModifier);  // wraps to the last
    QCOMPARE(view_->FindStatus(), QStringLiteral("16394 of 16394"));

    // A new text stops the search under way and counts again.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, "b");
    // Comes while the search for "ab" in the large text has just begun. The new text is counted,
    // but no match in it is current, so the status names no position.
    view_->SetBytes("ab ab");
    QTRY_COMPARE(view_->FindStatus(), QStringLiteral("2 matches"));
  }

  void findCountStaysClearOfTheScrollBarAndCaseSwitches() {
    std::string body;
    // With case, "match" occurs once a line, and without case three times, which gives 500 and
    // 1500. The lines are enough to need a scroll bar.
    for (int i = 0; i < 500; ++i) body += "Match match MATCH " + std::to_string(i) + "\n";
    view_->SetBytes(body);
    view_->setFocus();
    QTest::keyClick(view_.get(), Qt::Key_F, Qt::ControlModifier);
    auto* field = view_->findChild<QLineEdit*>(QStringLiteral("findField"));
    auto* count = view_->findChild<QLabel*>(QStringLiteral("findCount"));
    auto* matchCase = view_->findChild<QCheckBox*>(QStringLiteral("findCase"));
    QTest::keyClicks(field, "match");
    QTRY_COMPARE(count->text(), QStringLiteral("1 of 500"));
    // Without a visible scroll bar the check for overlap below would prove nothing.
    QVERIFY(view_->verticalScrollBar()->isVisible());
    // The label and the scroll bar have different parents, so both areas are mapped to the view
    // before they are compared.
    const QRect countArea(count->mapTo(view_.get(), QPoint(0, 0)), count->size());
    const QRect barArea(view_->verticalScrollBar()->mapTo(view_.get(), QPoint(0, 0)),
                        view_->verticalScrollBar()->size());
    QVERIFY2(!countArea.intersects(barArea), "the count is under the scroll bar");
    // A label narrower than its size hint would cut off the count.
    QVERIFY(count->width() >= count->sizeHint().width());
    matchCase->click();
    // The match in place stays selected, now the second of three a line.
    QTRY_COMPARE(count->text(), QStringLiteral("2 of 1500"));
    QCOMPARE(Selected(), std::string("match"));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(Selected(), std::string("MATCH"));
  }

  void gutterWrapAndGoToLineKeepPointsOnTheirBytes() {
    std::string body;
    for (int i = 0; i < 200; ++i) body += (i == 150 ? std::string(300, 'L') : "line " + std::to_string(i)) + "\n";
    view_->SetBytes(body);
    const std::size_t longStart = view_->LineStart(150);
    const int plainLeft = view_->CharRect(0).left();
    view_->SetLineNumbers(true);
    // The numbers go up to 200, so the gutter needs room for three digits at least.
    QVERIFY(view_->CharRect(0).left() > plainLeft + 3 * QFontMetrics(view_->font()).horizontalAdvance('0'));
    // Points map onto the bytes drawn there, with the gutter, then with wrap.
    for (bool wrap : {false, true}) {
      view_->SetWrap(wrap);
      QCOMPARE(view_->Wrap(), wrap);
      view_->GoToLine(151);
      QCOMPARE(view_->Cursor(), longStart);
      QCOMPARE(view_->PositionText(), QStringLiteral("Line 151 of 200, column 1"));
      for (std::size_t offset : {longStart, longStart + 1, longStart + 120, longStart + 299}) {
        // CharRect gives places in the viewport as it is scrolled now, so the view must scroll
        // first and the rectangle be read after.
        view_->EnsureVisible(offset);
        const QRect at = view_->CharRect(offset);
        QVERIFY2(view_->viewport()->rect().contains(at.center()), qPrintable(QString::number(offset)));
        // One pixel in from the corner is still on this character. The corner itself could round
        // to its neighbour.
        QCOMPARE(view_->OffsetAt(at.topLeft() + QPoint(1, 1)), offset);
      }
    }
    // Wrapped, the long line takes rows of its own and nothing scrolls sideways.
    const int charWidth = view_->CharRect(longStart + 1).left() - view_->CharRect(longStart).left();
    // Range and page together are the number of rows: 199 short lines and at least as many full
    // rows as the long line's width fills. It is waited for because the rows may be counted after
    // the wrap is set.
    QTRY_VERIFY(view_->verticalScrollBar()->maximum() + view_->verticalScrollBar()->pageStep() >=
                199 + 300 * charWidth / view_->viewport()->width());
    QCOMPARE(view_->horizontalScrollBar()->maximum(), 0);
    QVERIFY(view_->CharRect(longStart + 299).top() > view_->CharRect(longStart).top());
    // End goes to the end of the line and not of its first row: column 301 comes after 300
    // characters.
    QTest::keyClick(view_.get(), Qt::Key_End);
    QCOMPARE(view_->PositionText(), QStringLiteral("Line 151 of 200, column 301"));
    QVERIFY(!view_->grab().isNull());
  }

  // Rows of the viewport in which something other than the background is drawn.
  int RowsWithInk() const {
    // This stands among the slots, but Qt Test does not run it as a test because it returns a
    // value. It counts the rows by their pixels, so text laid out but not painted is noticed.
    const QImage picture = view_->viewport()->grab().toImage();
    const QColor base = view_->palette().color(QPalette::Base);
    const int height = QFontMetrics(view_->font()).lineSpacing();
    int inked = 0;
    // A row cut off at the bottom is left out, just as the division that gives the expected number
    // leaves it out.
    for (int top = 0; top + height <= picture.height(); top += height) {
      bool ink = false;
      // Both loops end at the first pixel that differs from the background, as one is enough for
      // the row.
      for (int y = top; y < top + height && !ink; ++y)
        for (int x = 0; x < picture.width() && !ink; ++x) ink = picture.pixelColor(x, y) != base;
      inked += ink ? 1 : 0;
    }
    return inked;
  }

  void wrappedLongLinesAreDrawnAndScrolled_data() {
    QTest::addColumn<int>("before");  // short lines before the long one
    QTest::addColumn<int>("length");  // of the long line
    QTest::addColumn<int>("after");   // short lines after it
    QTest::newRow("echoed request") << 1 << 6'000 << 3;
    QTest::newRow("one-line body") << 0 << 200'000 << 0;
    QTest::newRow("long line after many") << 100 << 3'000 << 100;
  }
  void wrappedLongLinesAreDrawnAndScrolled() {
    QFETCH(int, before);
    QFETCH(int, length);
    QFETCH(int, after);
    std::string body;
    for (int i = 0; i < before; ++i) body += "b" + std::to_string(i) + "\n";
    body += std::string(static_cast<std::size_t>(length), 'x');
    // The break comes before each of these lines, so the body has no final break and its last byte
    // is text in all rows of the data.
    for (int i = 0; i < after; ++i) body += "\na" + std::to_string(i);
    // Wrap is set before the bytes, so the first paint is already a wrapped one.
    view_->SetWrap(true);
    view_->SetBytes(body);
    auto* bar = view_->verticalScrollBar();
    const int visible = view_->viewport()->height() / QFontMetrics(view_->font()).lineSpacing();
    // Every row of the viewport holds text from the first paint on: the long
    // line's rows fill it.
    QCOMPARE(RowsWithInk(), visible);
    QTRY_VERIFY(bar->isVisible());
    // Checked again because the scroll bar makes the viewport narrower, and the rows break at
    // fewer columns. Its height and so the number of rows expected stay the same.
    QCOMPARE(RowsWithInk(), visible);
    // The scroll range is the rows': the long line's rows and one per short line.
    const int columns = view_->CharRect(1).left() > 0
                            ? view_->viewport()->width() / (view_->CharRect(1).left() - view_->CharRect(0).left())
                            : 1;
    // Range and page give all rows. Each short line has one of them, and the rest belong to the
    // long line.
    const int longRows = bar->maximum() + bar->pageStep() - before - after;
    // The columns are worked out from pixels and may be up to two more than the view uses. With
    // 6000 characters and 50 columns, 120 to 126 rows pass: 6000 / 50, and 6000 / 48 + 1.
    QVERIFY2(longRows >= length / columns && longRows <= length / std::max(1, columns - 2) + 1,
             qPrintable(QString("%1 rows for %2 columns").arg(longRows).arg(columns)));
    // At the end, the last line is drawn in the last row.
    bar->setValue(bar->maximum());
    QCOMPARE(RowsWithInk(), visible);
    const QRect last = view_->CharRect(body.size() - 1);
    QVERIFY(view_->viewport()->rect().contains(last.center()));
    // The centre of the last character maps back to it, so the mapping holds at the far end of the
    // scroll range too.
    QCOMPARE(view_->OffsetAt(last.center()), body.size() - 1);
  }

  void indentationIsDrawnCopiedAndCountedButNotPartOfTheBytes() {
    // A formatted text: line 1 is three levels deep, drawn 6 blanks in.
    const std::string bytes = "<a>\n<b>" + std::string(100, 'x') + "</b>\n</a>";
    halvorn::TLineDepths depths;
    // AddLine comes before SetLast, which gives its depth to the line added last. There must be
    // one entry for each of the three lines.
    for (const std::uint32_t depth : {0u, 3u, 0u}) {
      depths.AddLine();
      depths.SetLast(depth);
    }
    view_->SetText(halvorn::TLineViewText::Prepare(bytes, std::move(depths)));
    // The blanks are part of neither the bytes nor the plain text. They come in when the text is
    // drawn or copied.
    QCOMPARE(view_->Bytes(), bytes);
    QCOMPARE(view_->toPlainText(), QString::fromStdString(bytes));
    const std::size_t second = view_->LineStart(1);
    const int cw = view_->CharRect(1).left() - view_->CharRect(0).left();
    // Character positions are rounded to whole pixels, so a difference of one is allowed.
    QVERIFY(std::abs(view_->CharRect(second).left() - view_->CharRect(0).left() - 6 * cw) <= 1);
    // A click on the indentation lands on the line's start.
    const QRect rowOne = view_->CharRect(second);
    QCOMPARE(view_->OffsetAt(QPoint(view_->CharRect(0).left() + 1, rowOne.center().y())), second);
    // Columns count the indentation; Up and Down keep the column as seen.
    view_->GoToLine(2);
    // Six blanks come before the first character, which puts it in column 7.
    QCOMPARE(view_->PositionText(), QStringLiteral("Line 2 of 3, column 7"));
    // Two equal offsets place the cursor and select nothing.
    view_->Select(2, 2);  // after "<a", column 3: inside line 1's indentation
    QTest::keyClick(view_.get(), Qt::Key_Down);
    QCOMPARE(view_->Cursor(), second);
    view_->Select(second + 3, second + 3);  // column 10
    QTest::keyClick(view_.get(), Qt::Key_Down);
    QCOMPARE(view_->Cursor(), view_->LineEnd(2));  // "</a>" is shorter
    // Set again because Down has moved the cursor, and Up must start from column 10 too.
    view_->Select(second + 3, second + 3);
    QTest::keyClick(view_.get(), Qt::Key_Up);
    QCOMPARE(view_->Cursor(), std::size_t{3});  // column 10 is past "<a>": its end
    // Copied as shown.
    view_->selectAll();
    view_->copy();
    // Unlike toPlainText(), the copy has the six blanks before "<b>".
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString::fromStdString("<a>\n      <b>" + std::string(100, 'x') + "</b>\n</a>"));
    // Wrapped, every row of the indented line starts at its indentation.
    view_->SetWrap(true);
    std::size_t nextRow = second;
    while (nextRow < view_->LineEnd(1) && view_->CharRect(nextRow).top() == rowOne.top()) ++nextRow;
    // Makes sure the search ended at a new row and not at the end of the line, where the checks
    // below would mean nothing.
    QVERIFY(nextRow < view_->LineEnd(1));
    QCOMPARE(view_->CharRect(nextRow).left(), view_->CharRect(second).left());
    QCOMPARE(view_->OffsetAt(view_->CharRect(nextRow).topLeft() + QPoint(1, 1)), nextRow);
  }

  void contextMenuOffersCopySelectAllFindAndAddedActions() {
    view_->SetBytes("abc\ndef");
    QAction save(QStringLiteral("Save Body As..."), view_.get());
    view_->AddContextAction(&save);
    // The caller owns the menu that CreateContextMenu returns, so it is held by a unique_ptr.
    std::unique_ptr<QMenu> menu(view_->CreateContextMenu());
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    // The empty text is the separator between the view's own actions and the added one.
    QCOMPARE(texts, (QStringList{"&Copy", "Select &All", "&Find...", "", "Save Body As..."}));
    QVERIFY(!menu->actions()[0]->isEnabled());  // nothing selected
    menu->actions()[1]->trigger();
    QCOMPARE(Selected(), std::string("abc\ndef"));
    // A new menu is asked for because Copy was disabled when the first was made, before anything
    // was selected. It is built before reset() deletes the old one.
    menu.reset(view_->CreateContextMenu());
    QVERIFY(menu->actions()[0]->isEnabled());
    menu->actions()[0]->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("abc\ndef"));
    menu->actions()[2]->trigger();
    QVERIFY(view_->findChild<QLineEdit*>(QStringLiteral("findField"))->isVisible());
  }

  void anInactiveSelectionHasItsOwnColour() {
    QPalette palette = view_->palette();
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(200, 0, 0));
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0, 0, 200));
    view_->setPalette(palette);
    view_->SetBytes("MMMMMMMM\nsecond");
    view_->Select(0, 8);
    const auto colourAt = [this] {
      // A pixel near the corner of a selected character shows the selection's background, where
      // the centre could hit the strokes of the "M".
      const QRect cell = view_->CharRect(2);
      return view_->viewport()->grab().toImage().pixelColor(cell.left() + 1, cell.top() + 1);
    };
    view_->setFocus();
    QTRY_VERIFY(view_->hasFocus());
    QCOMPARE(colourAt(), QColor(200, 0, 0));
    // A second window takes the focus away, while the selection in the view stays. Its loss is
    // waited for, as the window system may take a while.
    QLineEdit other;
    other.show();
    other.activateWindow();
    other.setFocus();
    QTRY_VERIFY(!view_->hasFocus());
    QCOMPARE(colourAt(), QColor(0, 0, 200));
  }

  void screenReadersGetTheText() {
    view_->SetBytes("a\xc3\xa9\n\xf0\x9f\x98\x80z\r\nend");
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(view_.get());
    QVERIFY(face != nullptr);
    QAccessibleTextInterface* text = face->textInterface();
    QVERIFY(text != nullptr);
    const QString all = view_->toPlainText();
    QCOMPARE(text->characterCount(), all.size());
    QCOMPARE(text->text(0, all.size()), all);
    QCOMPARE(text->text(3, 6), all.mid(3, 3));  // the emoji's two units and 'z'
    int start = -1, end = -1;
    // Unit 4 is the second half of the emoji, and still the whole line is found, its CRLF
    // included: units 3 to 8.
    QCOMPARE(text->textAtOffset(4, QAccessible::LineBoundary, &start, &end),
             QString::fromUtf8("\xf0\x9f\x98\x80z\r\n"));
    QCOMPARE(start, 3);
    QCOMPARE(end, 8);
    // The first argument is the number of the selection, 0 being the one there is. Units 3 to 6
    // become bytes 4 to 9, the emoji's four and "z".
    text->setSelection(0, 3, 6);
    QCOMPARE(Selected(), std::string("\xf0\x9f\x98\x80z"));
    text->selection(0, &start, &end);
    QCOMPARE(start, 3);
    QCOMPARE(end, 6);
    // The cursor is at the end of the selection that was set, given in units like the rest.
    QCOMPARE(text->cursorPosition(), 6);
  }

  void aMillionLinesAndALongLine() {
    std::string body;
    constexpr std::size_t kLines = 1'000'000;
    body.reserve(kLines * 16);
    for (std::size_t i = 0; i < kLines; ++i) body += "line " + std::to_string(i) + "\n";
    body += "needle at the end";
    view_->SetBytes(std::move(body));
    // The last line has no break after it and counts as one more.
    QCOMPARE(view_->LineCount(), kLines + 1);
    view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
    QVERIFY(!view_->grab().isNull());
    // Scrolled to the end, the lowest row is the last line. The point is two pixels above the
    // lower edge and at the left, so it gives that line's start.
    QCOMPARE(view_->OffsetAt(QPoint(0, view_->viewport()->height() - 2)), view_->LineStart(kLines));

    // Puts the cursor at the top, so FindNext has the whole text to search before it reaches the
    // match.
    view_->Select(0, 0);
    QVERIFY(view_->FindNext(QStringLiteral("needle")));
    QCOMPARE(view_->LineOf(view_->Anchor()), kLines);
    // FindNext has returned the match, but counting goes on after it and is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(view_->FindCounted(), 5000);
    QCOMPARE(view_->MatchCount(), std::size_t{1});
    QCOMPARE(view_->FindStatus(), QStringLiteral("1 of 1"));

    // One line of 170 KB, scrolled sideways to its end: the point maps back to
    // the bytes drawn there.
    std::string wide(170'000, 'w');
    // One differing letter near the end, ten characters from it, is the target that must be
    // scrolled to.
    wide[169'990] = 'E';
    view_->SetBytes(wide);
    view_->EnsureVisible(169'990);
    // Wrap is off, so the line can be reached just by scrolling sideways. A value of 0 would mean
    // that the view did not move.
    QVERIFY(view_->horizontalScrollBar()->value() > 0);
    QVERIFY(!view_->grab().isNull());
    QCOMPARE(view_->OffsetAt(view_->CharRect(169'990).topLeft() + QPoint(1, 1)), std::size_t{169'990});
  }
};

// Makes the main function that runs the class. The moc output follows because the Q_OBJECT class
// is declared in this .cpp.
HALVORN_GUI_TEST_MAIN(LineViewTest)
#include "line_view_test.moc"
