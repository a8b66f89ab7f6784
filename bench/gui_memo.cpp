// The body box with a large answer: 1,000,000 lines (64 MiB).
//  - answer to painted: from the body's bytes as the transport keeps them to
//    the box painted, against the plainest fast QPlainTextEdit load of the
//    same text (undo off, one insertText in one edit block), and from a line
//    list (the older road, still used by callers of ShowResults);
//  - the peak memory of each, against the body's size;
//  - frame times: a repaint after each scroll step, after each find step,
//    the longest turn of the event loop while the matches are counted, and
//    sideways scrolling along one line of 170 KB.
// Every variant runs in a child process of its own; without arguments the
// program runs them a few times, alternating, and prints the figures.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/frmMainForm.h"
#include "app/line_view.h"
#include "bench/gui_bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kLines = 1'000'000;
constexpr std::size_t kLineBytes = 66;  // plus the break: 67 MB, 64 MiB
constexpr double kBodyMiB = kLines * (kLineBytes + 1) / 1048576.0;

std::string MakeLine(std::size_t i) {
  std::string line = "<D:href>/dav/addressbooks/user/contacts/" + std::to_string(i) + ".vcf</D:href>";
  line.resize(kLineBytes, ' ');
  return line;
}

std::string MakeBody() {
  std::string body;
  body.reserve(kLines * (kLineBytes + 1));
  for (std::size_t i = 0; i < kLines; ++i) (body += MakeLine(i)) += '\n';
  return body;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }
double Ms(Clock::time_point since) { return 1000 * Seconds(since); }

struct Frames {
  double worst = 0, median = 0;
};
Frames Summarize(std::vector<double> times) {
  if (times.empty()) return {};
  std::sort(times.begin(), times.end());
  return {times.back(), times[times.size() / 2]};
}

halvorn::TLineView* BodyBox(halvorn::TMainForm& form) {
  return form.findChild<halvorn::TLineView*>(QStringLiteral("memoResponseBody"));
}

// With the gutter and wrap on: at the usual width no line needs a second row;
// in a narrow window every line wraps, so every row is counted.
enum class TLayout { kPlain, kGutterWrap, kGutterWrapNarrow };

// Prints: seconds peakMiB scrollWorst scrollMedian findWorst countWorst sidewaysWorst
int RunOurs(bool fromLines, TLayout layout = TLayout::kPlain) {
  halvorn::TLineList lines;
  std::string body;
  if (fromLines) {
    lines.reserve(kLines);
    for (std::size_t i = 0; i < kLines; ++i) lines.push_back(MakeLine(i));
  } else {
    body = MakeBody();
  }
  halvorn::TMainForm form;
  form.resize(layout == TLayout::kGutterWrapNarrow ? 420 : 900, 700);
  form.show();
  if (layout != TLayout::kPlain) {
    for (const char* name : {"WrapLines", "LineNumbers"})
      form.findChild<QAction*>(QString::fromLatin1(name))->trigger();
  }
  QApplication::processEvents();
  halvorn::TLineView* box = BodyBox(form);

  const auto start = Clock::now();
  if (fromLines)
    form.ShowResults(200, "OK", {}, lines);
  else
    form.ShowResultBytes(200, "OK", {}, std::move(body));
  box->viewport()->repaint();
  const double seconds = Seconds(start);
  if (box->LineCount() != kLines) return std::printf("-1 0\n"), 0;
  const double peak = halvorn::bench::PeakMiB();

  // Scrolling: page steps, then jumps anywhere.
  std::vector<double> scroll;
  std::mt19937 random(42);
  QScrollBar* bar = box->verticalScrollBar();
  for (int i = 0; i < 300; ++i) {
    const auto t = Clock::now();
    bar->setValue(i < 150 ? bar->value() + bar->pageStep() : static_cast<int>(random() % (bar->maximum() + 1)));
    box->viewport()->repaint();
    scroll.push_back(Ms(t));
  }
  // Finding: each step searches on from the last match and paints it.
  std::vector<double> find;
  box->Select(0, 0);
  for (int i = 0; i < 100; ++i) {
    const auto t = Clock::now();
    box->FindNext(QStringLiteral("/contacts/99"));  // one line in a hundred... and one run near the end
    box->viewport()->repaint();
    find.push_back(Ms(t));
  }
  // Counting the matches runs in slices; the longest turn of the loop counts.
  double countWorst = 0;
  {
    halvorn::bench::TLoopTurns turns;
    box->FindNext(QStringLiteral("user/contacts/5"));
    turns.Start();
    for (int i = 0; i < 100000 && !box->FindCounted(); ++i) QApplication::processEvents();
    countWorst = turns.WorstMs();
  }
  const std::size_t matches = box->MatchCount();

  // One line of 170 KB scrolled sideways.
  std::vector<double> sideways;
  box->SetBytes(std::string(170'000, 'x'));
  QScrollBar* hbar = box->horizontalScrollBar();
  for (int i = 0; i < 200; ++i) {
    const auto t = Clock::now();
    hbar->setValue(i * hbar->maximum() / 199);
    box->viewport()->repaint();
    sideways.push_back(Ms(t));
  }
  const Frames s = Summarize(scroll), f = Summarize(find), w = Summarize(sideways);
  std::printf("%.4f %.1f %.2f %.2f %.2f %.2f %.2f %zu\n", seconds, peak, s.worst, s.median, f.worst, countWorst,
              w.worst, matches);
  return 0;
}

int RunPlain() {
  std::string joined = MakeBody();
  joined.pop_back();
  const QString text = QString::fromUtf8(joined.data(), static_cast<qsizetype>(joined.size()));
  joined = std::string();

  QPlainTextEdit memo;
  memo.setReadOnly(true);
  memo.setLineWrapMode(QPlainTextEdit::NoWrap);
  memo.resize(512, 180);
  memo.show();
  QApplication::processEvents();

  const auto start = Clock::now();
  memo.document()->setUndoRedoEnabled(false);
  QTextCursor cursor(memo.document());
  cursor.beginEditBlock();
  cursor.insertText(text);
  cursor.endEditBlock();
  memo.viewport()->repaint();
  const double seconds = Seconds(start);
  std::printf("%.4f %.1f\n", memo.document()->blockCount() == static_cast<int>(kLines) ? seconds : -1,
              halvorn::bench::PeakMiB());
  return 0;
}

int Child(const char* variant, int argc, char** argv) {
  QApplication app(argc, argv);
  if (std::strcmp(variant, "plain") == 0)
    RunPlain();
  else if (std::strcmp(variant, "wrap") == 0)
    RunOurs(false, TLayout::kGutterWrap);
  else if (std::strcmp(variant, "wrap-narrow") == 0)
    RunOurs(false, TLayout::kGutterWrapNarrow);
  else
    RunOurs(std::strcmp(variant, "lines") == 0);
  std::fflush(stdout);
  std::_Exit(0);  // the teardown is not what we measure
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strncmp(argv[1], "--variant=", 10) == 0) return Child(argv[1] + 10, argc, argv);

  constexpr int kRounds = 3;
  struct Best {
    double seconds = 1e9, peak = 0, scrollWorst = 0, scrollMedian = 0, findWorst = 0, countWorst = 0, sideways = 0;
    std::size_t matches = 0;
  };
  Best bytes, lines, plain, wrap, narrow;
  for (int round = 0; round < kRounds; ++round) {
    for (const char* variant : {"bytes", "lines", "plain", "wrap", "wrap-narrow"}) {
      Best got;
      const std::string out = halvorn::bench::RunChild(argv[0], std::string("--variant=") + variant);
      const int n =
          std::sscanf(out.c_str(), "%lf %lf %lf %lf %lf %lf %lf %zu", &got.seconds, &got.peak, &got.scrollWorst,
                      &got.scrollMedian, &got.findWorst, &got.countWorst, &got.sideways, &got.matches);
      if (n < 2 || got.seconds < 0) {
        std::printf("%s: failed (%s)\n", variant, out.c_str());
        return 1;
      }
      Best& best = std::strcmp(variant, "bytes") == 0         ? bytes
                   : std::strcmp(variant, "lines") == 0       ? lines
                   : std::strcmp(variant, "wrap") == 0        ? wrap
                   : std::strcmp(variant, "wrap-narrow") == 0 ? narrow
                                                              : plain;
      if (got.seconds < best.seconds) best.seconds = got.seconds;
      best.peak = std::max(best.peak, got.peak);
      best.scrollWorst = std::max(best.scrollWorst, got.scrollWorst);
      best.scrollMedian = std::max(best.scrollMedian, got.scrollMedian);
      best.findWorst = std::max(best.findWorst, got.findWorst);
      best.countWorst = std::max(best.countWorst, got.countWorst);
      best.sideways = std::max(best.sideways, got.sideways);
      best.matches = got.matches;
    }
  }
  std::printf("body box, %zu lines (%.1f MiB); time best of %d, frames worst of all runs:\n", kLines, kBodyMiB,
              kRounds);
  std::printf("  answer bytes to painted box:    %.3f s (goal < 0.1 s), peak %.0f MiB = %.2f x body (goal <= 2)\n",
              bytes.seconds, bytes.peak, bytes.peak / kBodyMiB);
  std::printf("  line list to painted box:       %.3f s, peak %.0f MiB\n", lines.seconds, lines.peak);
  std::printf("  QPlainTextEdit insertText:      %.3f s, peak %.0f MiB\n", plain.seconds, plain.peak);
  std::printf("  ratio to QPlainTextEdit: bytes %.3f, line list %.3f\n", bytes.seconds / plain.seconds,
              lines.seconds / plain.seconds);
  std::printf(
      "  frames (goal < 16 ms): scroll worst %.2f ms (median %.2f), find step worst %.2f ms,\n"
      "    longest loop turn while counting %zu matches %.2f ms, 170 KB line sideways worst %.2f ms\n",
      bytes.scrollWorst, bytes.scrollMedian, bytes.findWorst, bytes.matches, bytes.countWorst, bytes.sideways);
  for (const auto& [name, got] :
       {std::pair<const char*, const Best&>{"gutter and wrap on, 900 px", wrap},
        std::pair<const char*, const Best&>{"gutter and wrap on, 420 px (every line wraps)", narrow}}) {
    std::printf(
        "  %s:\n    answer bytes to painted box %.3f s (goal < 0.1 s), peak %.0f MiB = %.2f x body (goal <= 2),\n"
        "    scroll worst %.2f ms (median %.2f), find step worst %.2f ms, counting turn %.2f ms (goal < 16 ms)\n",
        name, got.seconds, got.peak, got.peak / kBodyMiB, got.scrollWorst, got.scrollMedian, got.findWorst,
        got.countWorst);
  }
  return 0;
}
