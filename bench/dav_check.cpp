// The whole server check with --write on the loopback Radicale of
// scripts/integration-servers.sh: the address book and calendar checks with
// the WebDAV ones, over one kept connection. Each run's wall time is set
// against the sum of the wait phases of every exchange it made (request
// written to first byte: the server's own time), both from the same run, so
// that the ratio is what the check adds around the server. Printed: the
// exchanges and connections of a run (and so whether Radicale keeps its
// connections open), then the median and minimum of 10 runs of the wall
// time, the waits and their ratio, with MISSED when the median ratio is not
// under the goal of 1.5x.
// Usage: bench_dav_check SERVERS_SCRIPT   (BENCH_ROUNDS, default 10)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_servers.h"
#include "bench/process_clock.h"
#include "query/query_session.h"
#include "servercheck/server_check.h"

namespace {

constexpr double kGoal = 1.5;

struct TRun {
  double Wall = 0;   // ms, RunServerCheck from call to return
  double Waits = 0;  // ms, the sum of every exchange's wait phase
  unsigned Exchanges = 0;
  unsigned Connections = 0;
  unsigned Results = 0;
  unsigned Failures = 0;
  bool Left = false;       // something of the run's was left behind
  std::string StatusLine;  // of the first answer, for the server's HTTP version
};

TRun TimedRun(const std::string& url, const halvorn::TRequestCredentials& credentials) {
  TRun run;
  halvorn::TQuerySession session;
  halvorn::TServerCheckRequest request;
  request.Url = halvorn::ReadUrl(url, halvorn::kRequestUrl);
  request.Credentials = credentials;
  request.Options.Timeout = 30000;
  request.Write = true;
  request.Sender = [&](halvorn::TRequest r, const halvorn::TQueryOptions& o) {
    halvorn::TQueryResult answer = session.Run(std::move(r), credentials, o);
    for (const halvorn::TExchangeRecord& e : answer.Exchanges) {
      ++run.Exchanges;
      if (run.StatusLine.empty() && !e.ResponseHead.empty()) run.StatusLine = e.ResponseHead.front();
      if (e.Times.FirstByte >= 0 && e.Times.RequestWritten >= 0)
        run.Waits += std::max(0.0, e.Times.FirstByte - e.Times.RequestWritten);
    }
    return answer;
  };
  const auto start = std::chrono::steady_clock::now();
  const halvorn::TServerCheckResult r = halvorn::RunServerCheck(request);
  run.Wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.Connections = static_cast<unsigned>(session.ConnectionsOpened());
  run.Results = static_cast<unsigned>(r.Results.size());
  run.Failures = static_cast<unsigned>(halvorn::CountVerdicts(r.Results).Failure);
  run.Left = r.ScratchLeft;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_dav_check SERVERS_SCRIPT\n");
    return 2;
  }
  const int rounds = std::max(halvorn::bench::Rounds(10), 10);
  const halvorn::bench::TBenchServers servers(argv[1], "davcheck");
  if (!servers.Started()) return 0;
  if (!servers.Has("radicale")) {
    std::printf("Radicale is not there; no figures\n");
    return 0;
  }
  const std::map<std::string, std::string>& env = servers.Env();
  const std::string url = "http://127.0.0.1:" + env.at("radicale_port") + "/" + env.at("card_user") + "/";
  const halvorn::TRequestCredentials credentials{true, env.at("card_user"), env.at("card_password")};
  TimedRun(url, credentials);  // the server's caches warm, once, untimed
  std::vector<double> walls, waits, ratios, connections;
  TRun last;
  bool left = false;
  for (int r = 0; r < rounds; ++r) {
    last = TimedRun(url, credentials);
    walls.push_back(last.Wall);
    waits.push_back(last.Waits);
    ratios.push_back(last.Waits > 0 ? last.Wall / last.Waits : 0);
    connections.push_back(last.Connections);
    left = left || last.Left;
  }
  std::printf(
      "The whole server check with --write (WebDAV, address book and calendar checks) on the loopback\n"
      "Radicale, %d runs in this process, each connection kept where the server lets it; %ld cores, load %s (a shared "
      "machine)\n",
      rounds, ::sysconf(_SC_NPROCESSORS_ONLN), halvorn::bench::LoadAverage().c_str());
  std::printf("  a run: %u results (%u failures), %u exchanges over %u connections%s\n", last.Results, last.Failures,
              last.Exchanges, last.Connections, left ? "; something was LEFT BEHIND" : "");
  std::printf("  Radicale %s (its answers begin \"%s\")\n",
              halvorn::bench::Minimum(connections) < last.Exchanges / 2.0
                  ? "keeps connections open: the exchanges share them"
                  : "does not keep connections open: about one per exchange",
              last.StatusLine.c_str());
  std::printf("  %-22s %10s %10s\n", "", "median", "minimum");
  std::printf("  %-22s %8.1fms %8.1fms\n", "wall time", halvorn::bench::Median(walls), halvorn::bench::Minimum(walls));
  std::printf("  %-22s %8.1fms %8.1fms\n", "sum of wait phases", halvorn::bench::Median(waits),
              halvorn::bench::Minimum(waits));
  const double median = halvorn::bench::Median(ratios);
  std::printf("  %-22s %9.2fx %9.2fx (goal under %.1fx)%s\n", "wall / waits", median, halvorn::bench::Minimum(ratios),
              kGoal, median < kGoal ? "" : "  MISSED");
  std::printf("  %-22s %10.0f %10.0f\n", "connections opened", halvorn::bench::Median(connections),
              halvorn::bench::Minimum(connections));
  return 0;
}
