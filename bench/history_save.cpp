// Saving the history of 500 entries at its 64 MiB bound after a query: what
// the window's thread does now (the new entry in, and a snapshot of every
// entry's text) beside what the writer's thread does (join and write the
// file) and what a save that lays the whole document out again costs (the
// JSON library's dump of it, the least of what the window's thread did per
// query before). Medians and minimums of 10.
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bench/history_file.h"
#include "bench/process_clock.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main() {
  using namespace halvorn::bench;
  char dir[] = "/tmp/halvorn-bench-save.XXXXXX";
  if (::mkdtemp(dir) == nullptr) return 1;
  const std::string path = std::string(dir) + "/history.json";
  WriteHistoryFile(path, (halvorn::kHistoryBytes / halvorn::kHistoryEntries) * 9 / 10);
  halvorn::THistoryStore store(path);
  if (const std::string problem = store.Load(); !problem.empty()) return 1;
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  const nlohmann::json document = nlohmann::json::parse(text.str());
  const std::string body = store.Entries().back().Body;
  halvorn::TExchangeRecord exchange = store.Entries().back().Exchange;
  std::vector<double> window, writer, whole;
  for (int round = 0; round < Rounds(10); ++round) {
    Clock::time_point t = Clock::now();
    store.Add(exchange, body);
    const halvorn::THistorySnapshot snapshot = store.Snapshot();
    window.push_back(Ms(Clock::now() - t));
    t = Clock::now();
    if (const std::string problem = halvorn::WriteHistory(snapshot); !problem.empty())
      std::printf("%s\n", problem.c_str());
    writer.push_back(Ms(Clock::now() - t));
    t = Clock::now();
    const std::string dumped = document.dump();
    whole.push_back(Ms(Clock::now() - t));
    if (dumped.empty()) return 1;
  }
  // A 16 MiB answer: hashed for the file and held whole for Compare.
  std::vector<double> large;
  const std::string sixteen(halvorn::kHistoryHeldBody - 4096, 'x');
  halvorn::TExchangeRecord big = exchange;
  big.BodySize = sixteen.size();
  for (int round = 0; round < Rounds(10); ++round) {
    const Clock::time_point t = Clock::now();
    store.Add(big, sixteen);
    large.push_back(Ms(Clock::now() - t));
  }
  std::printf("history of %zu entries, %.1f MiB on disk, saved after a query of %.0f KiB:\n", store.Entries().size(),
              text.str().size() / 1048576.0, body.size() / 1024.0);
  std::printf("  %-52s %10s %10s\n", "", "median ms", "min ms");
  std::printf("  %-52s %10.2f %10.2f\n", "window's thread: the entry in, a snapshot", Median(window), Minimum(window));
  std::printf("  %-52s %10.2f %10.2f\n", "writer's thread: join, write, fsync, rename", Median(writer),
              Minimum(writer));
  std::printf("  %-52s %10.2f %10.2f\n", "the whole document laid out again (dump alone)", Median(whole),
              Minimum(whole));
  std::printf("  %-52s %10.2f %10.2f\n", "window's thread: a 16 MiB answer in (hashed, held)", Median(large),
              Minimum(large));
  std::printf("  window's thread / whole dump: %.3fx\n", Median(window) / Median(whole));
  std::remove(path.c_str());
  ::rmdir(dir);
  return 0;
}
