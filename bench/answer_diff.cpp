// Compare's core on two multistatus bodies just under 16 MiB, the same
// resources in another order with a few changed: DiffAnswers per href and
// property, timed against reading both bodies through the multistatus reader
// alone (the least the comparison can cost). Medians and minimums of 10.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/multistatus_pair.h"
#include "discovery/multistatus_reader.h"
#include "format/answer_diff.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes a copy because sorting reorders it. For an even count this is the upper of the two middle
// values: with 10 samples v[5], the sixth smallest. v must not be empty.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Dereferences the found element, so v must not be empty.
double Minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

// Times the multistatus compare, the reader alone and the text compare one after the other on the
// same pair of bodies, then prints the figures. The exit status reports whether the diff found as
// many changes as the pair was made with, not whether a time was met.
int main() {
  const halvorn::bench::TMultistatusPair pair = halvorn::bench::MakeMultistatusPair(halvorn::kDiffBodyLimit);
  const halvorn::TLineList head = {"HTTP/1.1 207 Multi-Status", "Content-Type: application/xml"};
  halvorn::TAnswerSide left, right;
  left.Head = right.Head = head;
  left.Body = pair.Left;
  right.Body = pair.Right;
  left.BodySize = pair.Left.size();
  right.BodySize = pair.Right.size();
  std::vector<double> diff, read;
  std::size_t found = 0;
  for (int round = 0; round < 10; ++round) {
    Clock::time_point t = Clock::now();
    const halvorn::TAnswerDiff d = halvorn::DiffAnswers(left, right);
    // The clock is read while d is still alive, so freeing the result is not part of the sample.
    diff.push_back(Ms(Clock::now() - t));
    found = d.Properties.size();
    // Printed once, and between the two timed stretches: t is set again below, so the output costs
    // neither of them.
    if (round == 0) std::printf("%s\n", d.BodyWords.c_str());
    t = Clock::now();
    std::size_t responses = 0;
    for (const std::string* body : {&pair.Left, &pair.Right})
      halvorn::StreamMultistatus(*body, [&](halvorn::TDavResponse&&) { return ++responses != 0; });
    // One sample covers both bodies, as one DiffAnswers call does, which makes the two medians
    // comparable.
    read.push_back(Ms(Clock::now() - t));
  }
  // The same bytes as text (a 200 answer): compared line by line.
  halvorn::TAnswerSide leftText = left, rightText = right;
  // Only the heads differ from the first run; bodies and sizes are those copied from left and
  // right.
  leftText.Head = rightText.Head = {"HTTP/1.1 200 OK", "Content-Type: text/plain"};
  std::vector<double> lines;
  std::size_t lineRows = 0;
  // Five rounds are an odd count, so Median gives the true middle, v[2].
  for (int round = 0; round < 5; ++round) {
    const Clock::time_point t = Clock::now();
    const halvorn::TAnswerDiff d = halvorn::DiffAnswers(leftText, rightText);
    lines.push_back(Ms(Clock::now() - t));
    lineRows = d.BodyLines.size();
  }
  std::printf("two multistatus bodies of %.1f and %.1f MiB (%zu changed, %zu added, %zu removed; %zu found)\n",
              pair.Left.size() / 1048576.0, pair.Right.size() / 1048576.0, pair.Changed, pair.Added, pair.Removed,
              found);
  std::printf("  %-40s %10s %10s\n", "", "median ms", "min ms");
  std::printf("  %-40s %10.1f %10.1f\n", "DiffAnswers per href and property", Median(diff), Minimum(diff));
  std::printf("  %-40s %10.1f %10.1f\n", "both bodies through the reader alone", Median(read), Minimum(read));
  std::printf("  %-40s %10.1f %10.1f  (%zu rows, medians of 5)\n", "the same as text, line by line", Median(lines),
              Minimum(lines), lineRows);
  // Above 1 is what the comparison costs beyond reading: 300 ms against 200 ms prints 1.50x.
  std::printf("  ratio %.2fx (the window's goal: the whole compare shown in under 1 s)\n", Median(diff) / Median(read));
  // Each planned change must show up as one entry of Properties: 3 changed, 2 added and 1 removed
  // need found to be 6. The count comes from the last round, and the text rows are not checked.
  return found == pair.Changed + pair.Added + pair.Removed ? 0 : 1;
}
