// Discover against the real Radicale and Xandikos of the integration run
// (scripts/integration-servers.sh): how many exchanges the walk makes and
// whether a question goes out twice, for this build and, when given, an
// earlier one; and the wall time of `halvorn --discover URL` beside a
// minimal curl script asking the same properties of the same URLs (one curl
// per request, Basic sent unasked). Each side is timed as a whole process,
// the sides interleaved round by round, output to /dev/null.
// Usage: bench_discover_servers HALVORN SERVERS_SCRIPT [EARLIER-HALVORN]   (BENCH_ROUNDS, default 10)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_servers.h"
#include "bench/process_clock.h"
#include "discovery/discovery.h"

namespace {

using halvorn::bench::ShellWord;

// The walk's own goal: no question twice; and no slower than the curl script.
constexpr double kCurlGoal = 1.0;

struct TTarget {
  std::string Name;
  std::string Url;
  std::string User;
  std::string Password;
};

// The exchanges of a --json report, and the questions that went out more than once.
struct TCount {
  std::size_t Exchanges = 0;
  std::size_t Repeated = 0;
};

// A JSON string's text from just after its opening quote (escapes kept as written).
std::string JsonStringAt(const std::string& json, std::size_t at) {
  std::string out;
  for (; at < json.size() && json[at] != '"'; ++at) {
    if (json[at] == '\\' && at + 1 < json.size()) out += json[at++];
    out += json[at];
  }
  return out;
}

TCount CountOf(const std::string& json) {
  TCount count;
  for (std::size_t at = json.find("\"reused_connection\":"); at != std::string::npos;
       at = json.find("\"reused_connection\":", at + 1))
    ++count.Exchanges;
  std::set<std::string> asked;
  for (std::size_t at = json.find("\"question\":\""); at != std::string::npos;
       at = json.find("\"question\":\"", at + 1)) {
    const std::string question = JsonStringAt(json, at + 12);
    const std::size_t exchanges = json.find("\"exchanges\":", at);
    if (exchanges == std::string::npos || json.compare(exchanges + 12, 2, "[]") == 0) continue;  // not sent
    if (!asked.insert(question).second) ++count.Repeated;
  }
  return count;
}

std::vector<std::string> Args(const std::string& program, const TTarget& t) {
  std::vector<std::string> args = {program, "--discover", t.Url};
  if (!t.User.empty()) args.insert(args.end(), {"--user", t.User + ":" + t.Password});
  return args;
}

std::string JsonOf(const std::string& program, const TTarget& t) {
  std::string command;
  for (const std::string& a : Args(program, t)) command += ShellWord(a) + " ";
  return halvorn::bench::Output(command + "--json 2>/dev/null");
}

// The curl script asking what the walk asked, step by step; false when the walk found nothing.
bool WriteCurlScript(const TTarget& t, const std::string& dir, const std::string& path) {
  halvorn::TDiscoveryRequest request;
  request.Url = t.Url;
  request.AuthEnabled = !t.User.empty();
  request.Username = t.User;
  request.Password = t.Password;
  request.Timeout = 20000;
  const halvorn::TDiscoveryResult r = halvorn::RunDiscovery(request);
  if (r.Collections.empty()) return false;
  std::ofstream script(path);
  script << "#!/bin/sh\n";
  int n = 0;
  for (const halvorn::TDiscoveryStep& s : r.Steps) {
    if (s.Exchanges.empty()) continue;
    const halvorn::TExchangeRecord& e = s.Exchanges.front();
    std::string line = "curl -s -o /dev/null";
    if (!t.User.empty()) line += " -u " + ShellWord(t.User + ":" + t.Password);
    line += " -X " + e.Method;
    const std::size_t depth = e.RequestHead.find("\r\nDepth: ");
    if (depth != std::string::npos) line += " -H " + ShellWord(e.RequestHead.substr(depth + 2, 8));
    if (e.RequestBody && !e.RequestBody->empty()) {
      const std::string body = dir + "/body" + std::to_string(++n) + ".xml";
      std::ofstream(body) << *e.RequestBody;
      line += " -H 'Content-Type: application/xml; charset=utf-8' --data-binary @" + ShellWord(body);
    }
    script << line << " " << ShellWord(s.Url) << "\n";
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_discover_servers HALVORN SERVERS_SCRIPT [EARLIER-HALVORN]\n");
    return 2;
  }
  const std::string halvorn = argv[1];
  const std::string servers = argv[2];
  const std::string earlier = argc > 3 ? argv[3] : "";
  const int rounds = halvorn::bench::Rounds(10);
  const halvorn::bench::TBenchServers bench(servers, "discover");
  if (!bench.Started()) return 0;
  const std::string dir = bench.Dir();
  const std::map<std::string, std::string>& env = bench.Env();
  const auto value = [&env](const std::string& key) { return env.count(key) != 0 ? env.at(key) : std::string(); };
  std::vector<TTarget> targets;
  if (value("radicale") == "ok")
    targets.push_back(
        {"Radicale", "http://127.0.0.1:" + value("radicale_port") + "/", value("card_user"), value("card_password")});
  if (value("xandikos") == "ok")
    targets.push_back({"Xandikos", "http://127.0.0.1:" + value("xandikos_port") + "/", "", ""});

  using halvorn::bench::Median;
  using halvorn::bench::Minimum;
  std::printf("halvorn --discover against the integration servers, %d rounds (load %s)\n", rounds,
              halvorn::bench::LoadAverage().c_str());
  for (const TTarget& t : targets) {
    const std::string script = dir + "/" + t.Name + ".sh";
    if (!WriteCurlScript(t, dir, script)) {
      std::printf("%s: the walk found nothing; no figures\n", t.Name.c_str());
      continue;
    }
    const TCount now = CountOf(JsonOf(halvorn, t));
    const TCount before = earlier.empty() ? TCount{} : CountOf(JsonOf(earlier, t));
    std::vector<double> ours, theirs, previous;
    int failed = 0;
    for (int round = 0; round < rounds; ++round) {
      const halvorn::bench::TRunSample a = halvorn::bench::RunTimed(Args(halvorn, t));
      const halvorn::bench::TRunSample c = halvorn::bench::RunTimed({"sh", script});
      failed += a.Ok && c.Ok ? 0 : 1;
      ours.push_back(a.Seconds * 1000);
      theirs.push_back(c.Seconds * 1000);
      if (!earlier.empty()) previous.push_back(halvorn::bench::RunTimed(Args(earlier, t)).Seconds * 1000);
    }
    std::printf("%s %s%s\n", t.Name.c_str(), t.Url.c_str(), failed == 0 ? "" : "  (a run FAILED)");
    if (!earlier.empty())
      std::printf("  exchanges: before %zu, %zu questions asked again; now %zu, %zu asked again (goal 0: %s)\n",
                  before.Exchanges, before.Repeated, now.Exchanges, now.Repeated,
                  halvorn::bench::Verdict(now.Repeated == 0));
    else
      std::printf("  exchanges: %zu, %zu questions asked again (goal 0: %s)\n", now.Exchanges, now.Repeated,
                  halvorn::bench::Verdict(now.Repeated == 0));
    std::printf("  halvorn --discover: median %.1f ms, min %.1f ms\n", Median(ours), Minimum(ours));
    if (!earlier.empty())
      std::printf("  the earlier build:  median %.1f ms, min %.1f ms\n", Median(previous), Minimum(previous));
    std::printf("  curl script:        median %.1f ms, min %.1f ms\n", Median(theirs), Minimum(theirs));
    const double ratio = Median(ours) / Median(theirs);
    std::printf("  halvorn / curl: median %.2fx, min %.2fx (goal at most %.1fx: %s)\n", ratio,
                Minimum(ours) / Minimum(theirs), kCurlGoal, halvorn::bench::Verdict(ratio <= kCurlGoal));
  }
  return 0;
}
