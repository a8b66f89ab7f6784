// Splitting a large response body into lines, on a 64 MiB body of one million
// lines, each timed against a plain memchr scan for the line feeds of the same
// bytes in the same run: the line index (target: within 2x of the scan) and
// TextToLines built from it (target: within 2x). Then 4 MiB of CR-ended lines,
// which must split in linear time too.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/line_index.h"
#include "base/text.h"
#include "bench/process_clock.h"

namespace {

constexpr std::size_t kBodySize = 64u << 20;
constexpr std::size_t kLines = 1'000'000;
constexpr int kRounds = 7;

// One million CR LF lines of printable bytes, lengths spread around the mean,
// 64 MiB in all.
std::string MakeBody() {
  std::string body;
  body.reserve(kBodySize);
  const std::size_t mean = kBodySize / kLines - 2;  // text bytes per line
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < kLines; ++i) {
    seed = seed * 1664525u + 1013904223u;
    std::size_t length = mean - 24 + (seed >> 8) % 49;  // mean +- 24
    if (i + 1 == kLines) length = kBodySize - body.size() - 2;
    for (std::size_t j = 0; j < length; ++j) body += static_cast<char>('!' + (i + j) % 94);
    body += "\r\n";
  }
  return body;
}

std::size_t MemchrScan(const std::string& body) {
  std::size_t breaks = 0;
  const char* p = body.data();
  const char* const end = p + body.size();
  while (const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) {
    ++breaks;
    p = lf + 1;
  }
  return breaks;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

int main() {
  const std::string body = MakeBody();
  double scan = 1e9, index = 1e9, split = 1e9, release = 1e9;
  std::size_t breaks = 0, indexed = 0, lines = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto t0 = Clock::now();
    breaks = MemchrScan(body);
    const auto t1 = Clock::now();
    indexed = halvorn::TLineIndex(body).Count();
    const auto t2 = Clock::now();
    auto list = std::make_unique<halvorn::TLineList>(halvorn::TextToLines(body));
    const auto t3 = Clock::now();
    lines = list->size();
    list.reset();  // freeing the lines is the caller's cost, timed apart
    const auto t4 = Clock::now();
    scan = std::min(scan, Seconds(t0, t1));
    index = std::min(index, Seconds(t1, t2));
    split = std::min(split, Seconds(t2, t3));
    release = std::min(release, Seconds(t3, t4));
  }
  if (lines != kLines || indexed != kLines || breaks != kLines || body.size() != kBodySize) {
    std::fprintf(stderr, "unexpected counts: %zu lines, %zu indexed, %zu breaks, %zu bytes\n", lines, indexed, breaks,
                 body.size());
    return 1;
  }
  const double mib = static_cast<double>(body.size()) / (1 << 20);
  std::printf("body: %zu bytes, %zu CR LF lines; best of %d rounds each\n", body.size(), lines, kRounds);
  std::printf("memchr scan:          %8.2f ms  %6.0f MiB/s\n", scan * 1e3, mib / scan);
  std::printf("TLineIndex:           %8.2f ms  %6.0f MiB/s\n", index * 1e3, mib / index);
  std::printf("TextToLines:          %8.2f ms  %6.0f MiB/s\n", split * 1e3, mib / split);
  std::printf("freeing its lines:    %8.2f ms\n", release * 1e3);
  using halvorn::bench::Verdict;
  std::printf("ratio TLineIndex / memchr scan:  %.2f (target: 2.00 or less: %s)\n", index / scan,
              Verdict(index / scan <= 2));
  std::printf("ratio TextToLines / memchr scan: %.2f (target: 2.00 or less: %s)\n", split / scan,
              Verdict(split / scan <= 2));
  std::printf("ratio with freeing the lines:    %.2f\n", (split + release) / scan);

  // CR-only text: every line ends in a lone CR, 4 MiB in all.
  std::string cr_body;
  while (cr_body.size() < (4u << 20)) cr_body += "a CR-ended line of forty bytes or so...\r";
  const auto c0 = Clock::now();
  const std::size_t cr_lines = halvorn::TextToLines(cr_body).size();
  const auto c1 = Clock::now();
  const std::size_t cr_indexed = halvorn::TLineIndex(cr_body).Count();
  const auto c2 = Clock::now();
  std::printf("4 MiB of CR-ended lines (%zu): TextToLines %.2f ms, TLineIndex %.2f ms\n", cr_lines,
              Seconds(c0, c1) * 1e3, Seconds(c1, c2) * 1e3);
  return cr_lines == cr_indexed ? 0 : 1;
}
