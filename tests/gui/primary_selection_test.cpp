// The X11 PRIMARY selection: a selection in a line view is offered there as
// soon as it rests, as the exact bytes when they are not UTF-8. Runs under
// Xvfb, as the offscreen platform has no selection.
#include <QClipboard>
#include <QMimeData>

#include "app/lineview/line_view.h"
#include "tests/gui/gui_test_support.h"

class PrimarySelectionTest : public QObject {
  Q_OBJECT

 private slots:
  void aSelectionGoesToPrimary() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    QVERIFY2(clipboard->supportsSelection(), "no X11 selection on this platform");
    halvorn::TLineView view;
    view.resize(300, 120);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.SetBytes("first line\nsecond \xff line\n");
    view.Select(6, 10);
    QTRY_VERIFY(clipboard->ownsSelection());
    QTRY_COMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("line"));
    QCOMPARE(clipboard->text(QClipboard::Clipboard), QString());  // the clipboard is left alone

    // Dragging across bytes that are not UTF-8: the last selection wins.
    view.Select(11, 14);
    view.Select(11, 21);
    QTRY_COMPARE(clipboard->mimeData(QClipboard::Selection)->data("application/octet-stream"),
                 QByteArray("second \xff l"));
  }
};

HALVORN_GUI_TEST_MAIN(PrimarySelectionTest)
#include "primary_selection_test.moc"
