// How long the body memo takes to show a large response: from the moment the
// query engine has returned its line list to the memo holding every line and
// painted. Compared with the plainest fast way to load a QPlainTextEdit with
// the same text (undo off, one insertText inside one edit block).
//
// Without arguments the program runs each variant a few times, alternating,
// each in a child process of its own, and prints the figures.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/frmMainForm.h"
#include "bench/gui_bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kLines = 1'000'000;
constexpr std::size_t kLineBytes = 66;  // plus the break: 67 MB, 64 MiB

halvorn::TLineList MakeLines() {
  halvorn::TLineList lines;
  lines.reserve(kLines);
  for (std::size_t i = 0; i < kLines; ++i) {
    std::string line = "<D:href>/dav/addressbooks/user/contacts/" + std::to_string(i) + ".vcf</D:href>";
    line.resize(kLineBytes, ' ');
    lines.push_back(std::move(line));
  }
  return lines;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Time in seconds, or a negative number when the memo did not get every line.
double RunOurs() {
  const halvorn::TLineList lines = MakeLines();
  halvorn::TMainForm form;
  form.show();
  QApplication::processEvents();
  auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("memoResponseBody"));

  const auto start = Clock::now();
  form.ShowResults(200, "OK", {}, lines);
  memo->viewport()->repaint();
  const double seconds = Seconds(start);
  return memo->document()->blockCount() == static_cast<int>(kLines) ? seconds : -1;
}

double RunPlain() {
  const halvorn::TLineList lines = MakeLines();
  std::string joined;
  joined.reserve(kLines * (kLineBytes + 1));
  for (const auto& line : lines) (joined += line) += '\n';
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
  return memo.document()->blockCount() == static_cast<int>(kLines) ? seconds : -1;
}

int Child(const char* variant, int argc, char** argv) {
  QApplication app(argc, argv);
  const double seconds = std::strcmp(variant, "ours") == 0 ? RunOurs() : RunPlain();
  std::printf("%.4f %.1f\n", seconds, halvorn::bench::PeakMiB());
  std::fflush(stdout);
  std::_Exit(0);  // the teardown of a million blocks is not what we measure
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strncmp(argv[1], "--variant=", 10) == 0) return Child(argv[1] + 10, argc, argv);

  constexpr int kRounds = 3;
  std::vector<double> ours, plain;
  double oursPeak = 0, plainPeak = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (const char* variant : {"ours", "plain"}) {
      double seconds = -1, peak = 0;
      const std::string out = halvorn::bench::RunChild(argv[0], std::string("--variant=") + variant);
      if (std::sscanf(out.c_str(), "%lf %lf", &seconds, &peak) != 2 || seconds < 0) {
        std::printf("%s: failed (%s)\n", variant, out.c_str());
        return 1;
      }
      (std::strcmp(variant, "ours") == 0 ? ours : plain).push_back(seconds);
      (std::strcmp(variant, "ours") == 0 ? oursPeak : plainPeak) = peak;
    }
  }
  const double bestOurs = *std::min_element(ours.begin(), ours.end());
  const double bestPlain = *std::min_element(plain.begin(), plain.end());
  std::printf("body memo, %zu lines (%.1f MiB), best of %d:\n", kLines, kLines * (kLineBytes + 1) / 1048576.0, kRounds);
  std::printf("  Halvorn, line list to painted memo:  %.3f s, peak %.0f MiB\n", bestOurs, oursPeak);
  std::printf("  plain insertText of a ready QString: %.3f s, peak %.0f MiB\n", bestPlain, plainPeak);
  std::printf("  ratio %.2f (target <= 1.2)\n", bestOurs / bestPlain);
  return 0;
}
