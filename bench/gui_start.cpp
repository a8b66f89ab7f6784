// Cold start of the program to its main window painted, against a minimal Qt
// Widgets window of the same size started the same way, and against the same
// window with one line of text (the first text a process shows loads the font
// database, a cost every window with text pays). Each start is a new process;
// the parent times it from launch to the child's "painted" line.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/frmMainForm.h"
#include "bench/gui_bench_support.h"

namespace {

// Says "painted" once the window's first paint has gone through (the whole
// widget tree is painted in that one pass), then leaves at once.
class PaintWatch : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      QTimer::singleShot(0, [] {
        std::printf("painted\n");
        std::fflush(stdout);
        std::_Exit(0);
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool seen_ = false;
};

int Child(const char* variant, int argc, char** argv) {
  PaintWatch watch;
  if (std::strcmp(variant, "halvorn") == 0) {
    halvorn::TApplication app(argc, argv);
    halvorn::TMainForm form;
    form.installEventFilter(&watch);
    form.show();
    return halvorn::TApplication::exec();
  }
  QApplication app(argc, argv);
  QWidget window;
  window.resize(516, 547);
  QLabel label(QStringLiteral("Halvorn"), &window);
  label.setVisible(std::strcmp(variant, "label") == 0);
  window.installEventFilter(&watch);
  window.show();
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strncmp(argv[1], "--variant=", 10) == 0) return Child(argv[1] + 10, argc, argv);

  constexpr int kRounds = 7;
  std::vector<double> ours, minimal, label;
  for (int round = 0; round < kRounds; ++round) {
    for (const char* variant : {"halvorn", "minimal", "label"}) {
      const auto start = std::chrono::steady_clock::now();
      const std::string out = halvorn::bench::RunChild(argv[0], std::string("--variant=") + variant);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (out.rfind("painted", 0) != 0) {
        std::printf("%s: no paint seen\n", variant);
        return 1;
      }
      (std::strcmp(variant, "halvorn") == 0   ? ours
       : std::strcmp(variant, "minimal") == 0 ? minimal
                                              : label)
          .push_back(ms);
    }
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("start to main window painted, median of %d:\n", kRounds);
  std::printf("  Halvorn:        %.1f ms\n", median(ours));
  std::printf("  minimal window: %.1f ms\n", median(minimal));
  std::printf("  one-label window: %.1f ms\n", median(label));
  std::printf("  ratio to the minimal window %.2f (target <= 1.5), to the one-label window %.2f\n",
              median(ours) / median(minimal), median(ours) / median(label));
  return 0;
}
