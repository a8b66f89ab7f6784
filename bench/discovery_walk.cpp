// The discovery walk's own cost: how long a whole walk takes against a
// loopback CardDAV/CalDAV server (a child process answering from a table),
// next to the sum of its exchanges' own times. Two sides, each run 15 times:
//   in process  RunDiscovery's wall time (steady clock around the call)
//   program     `halvorn --discover URL --json` as a child process, wall time
//               from fork to exit; its exchanges' times read from its JSON
// and, for scale, the program's start-up alone (`halvorn --version`).
// Usage: bench_discovery_walk [PATH-OF-halvorn]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/process_clock.h"
#include "discovery/discovery.h"
#include "loopback_fetch.h"
#include "route_server.h"

namespace {

// An odd count gives the median a true middle: with 15 sorted values it is index 7.
constexpr int kRuns = 15;

using bench::HttpAnswer;

// Calendar elements need a third prefix, cal, beside d and c; the fragments in Routes rely on all
// three being bound here.
std::string Multistatus(const std::string& responses) {
  return HttpAnswer("207 Multi-Status", "Content-Type: application/xml\r\n",
                    "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\" "
                    "xmlns:cal=\"urn:ietf:params:xml:ns:caldav\">" +
                        responses + "</d:multistatus>");
}

std::string Response(const std::string& href, const std::string& props) {
  return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" + props +
         "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
}

// What the server answers, by "METHOD path".
std::map<std::string, std::string> Routes() {
  // Both well-known paths share this answer, so the CardDAV and CalDAV branches lead to the same
  // principal, /u/, which names a home set for each.
  const std::string principal =
      Multistatus(Response("/", "<d:current-user-principal><d:href>/u/</d:href></d:current-user-principal>"));
  // The resourcetype element is left open on purpose: each use adds its own type, or none for a
  // home set, and then the closing tag.
  const std::string collection = "<d:resourcetype><d:collection/>";
  const std::string reports =
      "<d:supported-report-set><d:supported-report><d:report><d:sync-collection/></d:report></d:supported-report>"
      "</d:supported-report-set><d:sync-token>t1</d:sync-token>";
  const std::string dav =
      HttpAnswer("200 OK", "DAV: 1, 2, 3, addressbook, calendar-access\r\nAllow: OPTIONS, PROPFIND, REPORT\r\n", "");
  // The two home sets list themselves as plain collections next to the typed ones: address books a
  // and b, and calendar c. Each of these five paths also has its own OPTIONS entry.
  return {
      {"PROPFIND /.well-known/carddav", principal},
      {"PROPFIND /.well-known/caldav", principal},
      {"PROPFIND /u/",
       Multistatus(Response("/u/",
                            "<c:addressbook-home-set><d:href>/u/books/</d:href></c:addressbook-home-set>"
                            "<cal:calendar-home-set><d:href>/u/cals/</d:href></cal:calendar-home-set>"
                            "<d:displayname>User</d:displayname>"))},
      {"PROPFIND /u/books/",
       Multistatus(Response("/u/books/", collection + "</d:resourcetype>") +
                   Response("/u/books/a/", collection + "<c:addressbook/></d:resourcetype>" + reports) +
                   Response("/u/books/b/", collection + "<c:addressbook/></d:resourcetype>" + reports))},
      {"PROPFIND /u/cals/",
       Multistatus(Response("/u/cals/", collection + "</d:resourcetype>") +
                   Response("/u/cals/c/", collection + "<cal:calendar/></d:resourcetype>" + reports))},
      {"OPTIONS /u/books/", dav},
      {"OPTIONS /u/books/a/", dav},
      {"OPTIONS /u/books/b/", dav},
      {"OPTIONS /u/cals/", dav},
      {"OPTIONS /u/cals/c/", dav},
  };
}

// The vector is taken by value, so sorting leaves the caller's samples in run order. It must not
// be empty; an even count would give the upper of the two middle values.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Sum of every "milliseconds": value in the JSON document.
double SumOfStepTimes(const std::string& json) {
  double sum = 0;
  // The 15 is the length of the searched key with its quotes and colon, so strtod starts right at
  // the number and stops at the first character that cannot belong to it. "milliseconds":3.5, adds
  // 3.5; a text without the key sums to 0.
  for (std::size_t at = json.find("\"milliseconds\":"); at != std::string::npos;
       at = json.find("\"milliseconds\":", at + 1))
    sum += std::strtod(json.c_str() + at + 15, nullptr);
  return sum;
}

// Runs the program, returns its wall time in ms; its standard output in out.
double RunProgram(const std::vector<std::string>& args, std::string& out) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return -1;
  // The clock starts before fork, so creating the process and loading the program count towards
  // the wall time.
  const auto start = bench::Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    ::close(pipefd[0]);
    // execv wants a null-terminated array of pointers. They point into the strings of args, which
    // stay alive in the child until the exec replaces it. execv does not search PATH, so args[0]
    // has to be a path to the program.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    // Reached only when execv fails. _Exit skips the exit handlers and the flushing of stdio
    // buffers copied from the parent, whose pending report text would otherwise land in the pipe.
    std::_Exit(127);
  }
  ::close(pipefd[1]);
  out.clear();
  char buffer[65536];
  // End of file arrives only once no write end is open, which is why the parent closed its own
  // copy first. Reading comes before waitpid because a child with more output than the pipe holds
  // would block in write and never exit.
  for (ssize_t n; (n = ::read(pipefd[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The time is taken after waitpid, so it covers the child's exit as well as its output.
  return std::chrono::duration<double, std::milli>(bench::Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string base;
  const int listener = bench::ListenLoopback(base);
  if (listener < 0) return 1;
  // One server process answers both the in-process walks and the child programs, so the two sides
  // meet the same table.
  const pid_t server = bench::StartRouteServer(listener, Routes());

  std::vector<double> walls, sums, ratios;
  std::size_t collections = 0;
  for (int i = 0; i < kRuns; ++i) {
    halvorn::TDiscoveryRequest request;
    request.Url = base + "/";
    request.Timeout = 5000;
    const auto start = bench::Clock::now();
    const halvorn::TDiscoveryResult r = halvorn::RunDiscovery(request);
    const double wall = std::chrono::duration<double, std::milli>(bench::Clock::now() - start).count();
    double sum = 0;
    // Whatever wall holds beyond this sum is the walk's own work between exchanges.
    for (const halvorn::TDiscoveryStep& s : r.Steps) sum += s.Milliseconds;
    collections = r.Collections.size();
    walls.push_back(wall);
    sums.push_back(sum);
    // The ratio is formed per run, so both numbers come from the same walk: 6 ms of wall time over
    // 4 ms of exchanges gives 1.5. The median of these ratios can differ from the ratio of the two
    // medians.
    ratios.push_back(wall / sum);
  }
  std::printf("discovery walk, in process, %d runs, %zu collections found\n", kRuns, collections);
  std::printf("  wall ms: median %.2f min %.2f; exchanges' own ms: median %.2f min %.2f\n", Median(walls),
              *std::min_element(walls.begin(), walls.end()), Median(sums), *std::min_element(sums.begin(), sums.end()));
  std::printf("  walk / exchanges: median %.2fx min %.2fx (target under 2x: %s)\n", Median(ratios),
              *std::min_element(ratios.begin(), ratios.end()), halvorn::bench::Verdict(Median(ratios) < 2));

  // The process side runs only when a program path is given.
  if (argc > 1) {
    std::vector<double> pwalls, psums, pratios, starts;
    std::string out;
    for (int i = 0; i < kRuns; ++i) {
      const double wall = RunProgram({argv[1], "--discover", base + "/", "--json"}, out);
      // The sum has to be read before the --version run below, which reuses out and replaces the
      // JSON.
      const double sum = SumOfStepTimes(out);
      pwalls.push_back(wall);
      psums.push_back(sum);
      pratios.push_back(wall / sum);
      // Start-up is sampled in the same round as the walk, so a drift in machine load touches
      // both.
      starts.push_back(RunProgram({argv[1], "--version"}, out));
    }
    std::printf("halvorn --discover as a process, %d runs\n", kRuns);
    std::printf(
        "  wall ms: median %.2f min %.2f; exchanges' own ms: median %.2f; start-up alone (--version): "
        "median %.2f min %.2f\n",
        Median(pwalls), *std::min_element(pwalls.begin(), pwalls.end()), Median(psums), Median(starts),
        *std::min_element(starts.begin(), starts.end()));
    // The last figure subtracts medians rather than pairing runs: walls of 30 ms, start-up of 10
    // ms and exchanges of 10 ms give (30 - 10) / 10 = 2.00.
    std::printf("  process / exchanges: median %.2fx min %.2fx; without start-up: median %.2fx\n", Median(pratios),
                *std::min_element(pratios.begin(), pratios.end()), (Median(pwalls) - Median(starts)) / Median(psums));
  }
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  return 0;
}
