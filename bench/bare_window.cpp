// The smallest Qt Widgets window with a menu bar and a label: what the
// window benchmark's start time is set against.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("E&xit"), &app, &QApplication::quit);
  window.menuBar()->addMenu(QStringLiteral("&Help"));
  window.setCentralWidget(new QLabel(QStringLiteral("A bare Qt Widgets window")));
  window.resize(800, 600);
  window.show();
  return QApplication::exec();
}
