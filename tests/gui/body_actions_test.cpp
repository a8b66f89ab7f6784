// The window's actions on the response boxes: Save Body As... writes the
// exact bytes (from the File menu and the context menus), the View menu's
// wrap, line numbers and Go to Line, and the position in the status bar.
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryDir>

#include "app/frmMainForm.h"
#include "app/lineview/body_actions.h"
#include "app/lineview/line_view.h"
#include "tests/gui/gui_test_support.h"

using halvorn::TLineView;
using halvorn::TMainForm;

class BodyActionsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TMainForm> form_;
  halvorn::TBodyActions* Actions() { return form_->findChild<halvorn::TBodyActions*>(); }
  // Gives null for an unknown object name, and the tests use the result unchecked.
  TLineView* Box(const char* name) { return form_->findChild<TLineView*>(QString::fromLatin1(name)); }
  QStringList MenuTexts(const QString& title) {
    // The title must match with its ampersand, as in "&File"; an unknown title gives an empty
    // list.
    for (QAction* top : form_->menuBar()->actions())
      if (top->text() == title) {
        QStringList texts;
        for (QAction* action : top->menu()->actions()) texts << action->text();
        return texts;
      }
    return {};
  }

 private slots:
  void init() {
    halvorn::testing::ForgetWindowState();
    form_ = std::make_unique<TMainForm>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() { form_.reset(); }

  void saveBodyAsWritesTheExactBytes() {
    // The explicit length keeps the zero byte inside the text, where a plain C string would end.
    // The written characters come to 29, so 30 also takes in the literal's closing zero.
    const std::string body("line one\r\n\xff\xfe raw \x00 bytes\nlast", 30);
    form_->ShowResultBytes(200, "OK", {"Content-Type: application/octet-stream"}, body);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("body.bin"));
    Actions()->SetPathChooser([&] { return path; });
    QVERIFY(MenuTexts(QStringLiteral("&File")).startsWith(QStringLiteral("Save &Body As...")));
    QVERIFY(MenuTexts(QStringLiteral("&File"))
                .last()
                .remove(QLatin1Char('&'))
                .contains(QStringLiteral("Exit")));  // Exit stays last
    // From the headers box's context menu: it saves the body, not the headers.
    std::unique_ptr<QMenu> menu(Box("memoResponseHeaders")->CreateContextMenu());
    // The context menu holds the same QAction object as the File menu, so triggering it here also
    // proves the menu entry.
    QCOMPARE(menu->actions().last(), Actions()->SaveBodyAs());
    menu->actions().last()->trigger();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(body.data(), static_cast<qsizetype>(body.size())));
    QVERIFY(form_->statusBar()->currentMessage().contains(QStringLiteral("30 bytes")));
  }

  void aFileThatCannotBeWrittenIsAFailureInWords() {
    QTemporaryDir dir;
    const struct {
      const char* name;
      QString path;
    } cases[] = {
        {"missing folder", dir.filePath(QStringLiteral("no/such/folder/body"))},
        {"a folder", dir.path()},
    };
    for (const auto& c : cases) {
      // SaveBytes reports failure as a text that names the path, and success as an empty string,
      // even for zero bytes.
      const QString failure = halvorn::SaveBytes(c.path, "bytes");
      QVERIFY2(failure.contains(c.path), c.name);
    }
    QCOMPARE(halvorn::SaveBytes(dir.filePath(QStringLiteral("ok")), ""), QString());
  }

  void viewMenuTogglesWrapAndNumbersAndGoesToALine() {
    std::string body;
    for (int i = 1; i <= 500; ++i) body += "row " + std::to_string(i) + "\n";
    form_->ShowResultBytes(200, "OK", {"A: b"}, body);
    for (const QString& item :
         {QStringLiteral("&Wrap Lines"), QStringLiteral("Line &Numbers"), QStringLiteral("&Go to Line...")})
      QVERIFY2(MenuTexts(QStringLiteral("&View")).contains(item), qPrintable(item));
    TLineView* box = Box("memoResponseBody");
    Actions()->WrapLines()->trigger();
    Actions()->LineNumbers()->trigger();
    QVERIFY(box->Wrap() && box->LineNumbers());
    QVERIFY(Box("memoResponseHeaders")->Wrap());
    long long asked = -1, last = -1;
    Actions()->SetLineChooser([&](long long current, long long lines) {
      asked = current, last = lines;
      return 321;
    });
    QTest::keyClick(form_.get(), Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(asked, 1);
    QCOMPARE(last, 500);
    QCOMPARE(box->Cursor(), box->LineStart(320));
    QCOMPARE(form_->findChild<QLabel*>(QStringLiteral("lblPosition"))->text(),
             QStringLiteral("Line 321 of 500, column 1"));
    // Moving the cursor is not enough: the view must also have scrolled to it.
    QVERIFY(box->CharRect(box->Cursor()).intersects(box->viewport()->rect()));
  }

  // The status bar gives a line position only where there is a text to be in.
  void thePositionIsShownOnlyForABody() {
    auto* position = form_->findChild<QLabel*>(QStringLiteral("lblPosition"));
    QCOMPARE(position->text(), QString());  // first start: nothing received
    const struct {
      const char* body;
      QString shown;
    } cases[] = {
        {"one\ntwo", QStringLiteral("Line 1 of 2, column 1")},
        {"", QString()},  // 204 No Content
        {"x", QStringLiteral("Line 1 of 1, column 1")},
    };
    // The cases share one form, so the empty body must wipe the position left by "one\ntwo".
    for (const auto& c : cases) {
      form_->ShowResultBytes(200, "OK", {"HTTP/1.1 200 OK", ""}, c.body);
      QCOMPARE(position->text(), c.shown);
    }
    // Clearing the box directly, without a new result, must empty the label too.
    Box("memoResponseBody")->clear();
    QCOMPARE(position->text(), QString());
  }
};

// The .moc include below is needed because a Q_OBJECT class is declared in a .cpp file.
HALVORN_GUI_TEST_MAIN(BodyActionsTest)
#include "body_actions_test.moc"
