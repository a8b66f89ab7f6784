// Splitting a large response body into lines: TextToLines on a 64 MiB body of
// one million lines, timed against a plain memchr scan for the line feeds of
// the same bytes in the same run. Target: TextToLines within 2x of the scan.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"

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
  double scan = 1e9, split = 1e9, release = 1e9;
  std::size_t breaks = 0, lines = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto t0 = Clock::now();
    breaks = MemchrScan(body);
    const auto t1 = Clock::now();
    auto list = std::make_unique<halvorn::TLineList>(halvorn::TextToLines(body));
    const auto t2 = Clock::now();
    lines = list->size();
    list.reset();  // freeing the lines is the caller's cost, timed apart
    const auto t3 = Clock::now();
    scan = std::min(scan, Seconds(t0, t1));
    split = std::min(split, Seconds(t1, t2));
    release = std::min(release, Seconds(t2, t3));
  }
  if (lines != kLines || breaks != kLines || body.size() != kBodySize) {
    std::fprintf(stderr, "unexpected counts: %zu lines, %zu breaks, %zu bytes\n", lines, breaks, body.size());
    return 1;
  }
  const double mib = static_cast<double>(body.size()) / (1 << 20);
  std::printf("body: %zu bytes, %zu CR LF lines; best of %d rounds each\n", body.size(), lines, kRounds);
  std::printf("memchr scan:          %8.2f ms  %6.0f MiB/s\n", scan * 1e3, mib / scan);
  std::printf("TextToLines:          %8.2f ms  %6.0f MiB/s\n", split * 1e3, mib / split);
  std::printf("freeing its lines:    %8.2f ms\n", release * 1e3);
  std::printf("ratio TextToLines / memchr scan: %.2f (target: 2.00 or less)\n", split / scan);
  std::printf("ratio with freeing the lines:    %.2f\n", (split + release) / scan);
  return 0;
}
