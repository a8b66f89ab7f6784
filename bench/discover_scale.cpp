// The discovery walk against a home set of 10,000 and of 20,000 address
// books: `halvorn --discover URL` as a whole process (fork to reaped exit,
// output to /dev/null), the two sizes interleaved round by round against
// loopback servers in processes of their own. Linear means 20,000 take at
// most 2.2 times what 10,000 take; the peak memory of each is printed.
// Usage: bench_discover_scale [HALVORN]   (BENCH_ROUNDS, default 10)
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/process_clock.h"
#include "loopback_fetch.h"
#include "route_server.h"

namespace {

// Doubling the address books should double the time, a ratio of 2.0, so 2.2 leaves a tenth for
// noise. Work that grew with the square of the count would come near 4.
constexpr double kLinearGoal = 2.2;

// The prefixes d and c are bound only on this root element, so every fragment passed in must use
// just these two.
std::string Multistatus(const std::string& responses) {
  return bench::HttpAnswer("207 Multi-Status", "Content-Type: application/xml\r\n",
                           "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\" "
                           "xmlns:c=\"urn:ietf:params:xml:ns:carddav\">" +
                               responses + "</d:multistatus>");
}

// Both arguments go into the XML unescaped, so callers pass text that is already valid markup.
std::string Response(const std::string& href, const std::string& props) {
  return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" + props +
         "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
}

// The answers form a chain: the well-known paths name the principal /u/, that names the home set
// /u/books/, and its listing holds the books. Only the listing grows with the count, so a
// difference between the two sizes comes from handling that one answer.
bench::TRoutes Routes(std::size_t books) {
  const std::string principal =
      Multistatus(Response("/", "<d:current-user-principal><d:href>/u/</d:href></d:current-user-principal>"));
  // The home set lists itself first, as a plain collection without the addressbook type, so the
  // listing holds one response more than there are books.
  std::string listing = Response("/u/books/", "<d:resourcetype><d:collection/></d:resourcetype>");
  // The index keeps each href, name and token distinct: i = 0 gives /u/books/b0/, "Book 0" and t0,
  // and 10,000 books end at b9999.
  for (std::size_t i = 0; i < books; ++i)
    listing += Response("/u/books/b" + std::to_string(i) + "/",
                        "<d:resourcetype><d:collection/><c:addressbook/></d:resourcetype><d:displayname>Book " +
                            std::to_string(i) +
                            "</d:displayname><d:supported-report-set><d:supported-report><d:report>"
                            "<d:sync-collection/></d:report></d:supported-report></d:supported-report-set>"
                            "<d:sync-token>t" +
                            std::to_string(i) + "</d:sync-token>");
  return {
      {"PROPFIND /.well-known/carddav", principal},
      {"PROPFIND /.well-known/caldav", principal},
      {"PROPFIND /u/", Multistatus(Response("/u/",
                                            "<c:addressbook-home-set><d:href>/u/books/</d:href>"
                                            "</c:addressbook-home-set>"))},
      {"PROPFIND /u/books/", Multistatus(listing)},
      {"OPTIONS *", bench::HttpAnswer("200 OK", "DAV: 1, 3, addressbook\r\nAllow: OPTIONS, PROPFIND, REPORT\r\n", "")},
  };
}

struct TSide {
  std::size_t Books = 0;
  std::string Url;
  pid_t Server = -1;
  // Seconds holds milliseconds, because main multiplies each sample by 1000 before storing it.
  // Both vectors gain one entry per round.
  std::vector<double> Seconds, PeakMiB;
  int Failed = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : HALVORN_PROGRAM;
  const int rounds = halvorn::bench::Rounds(10);
  // The smaller size must stay first, as the ratios at the end divide sides[1] by sides[0].
  std::vector<TSide> sides(2);
  sides[0].Books = 10000;
  sides[1].Books = 20000;
  // Both servers are started before the first timed run, so building the large listings stays out
  // of the figures. ListenLoopback fills in side.Url, which the rounds then use.
  for (TSide& side : sides) {
    const int listener = bench::ListenLoopback(side.Url);
    if (listener < 0) return 1;
    side.Server = bench::StartRouteServer(listener, Routes(side.Books));
  }
  for (int round = 0; round < rounds; ++round) {
    for (TSide& side : sides) {
      const halvorn::bench::TRunSample s = halvorn::bench::RunTimed({program, "--discover", side.Url + "/"});
      // A failed run is counted, yet its time and memory still enter the samples; the table line
      // marks that side.
      if (!s.Ok) ++side.Failed;
      side.Seconds.push_back(s.Seconds * 1000);
      side.PeakMiB.push_back(s.PeakMiB);
    }
  }
  for (TSide& side : sides) {
    ::kill(side.Server, SIGTERM);
    ::waitpid(side.Server, nullptr, 0);
  }

  using halvorn::bench::Median;
  using halvorn::bench::Minimum;
  std::printf("halvorn --discover, a home set of 10,000 and of 20,000 address books, %d rounds (load %s)\n", rounds,
              halvorn::bench::LoadAverage().c_str());
  std::printf("  %-18s %12s %12s %14s %14s\n", "collections", "median ms", "min ms", "peak MiB med", "peak MiB max");
  for (const TSide& side : sides)
    std::printf("  %-18zu %12.1f %12.1f %14.1f %14.1f%s\n", side.Books, Median(side.Seconds), Minimum(side.Seconds),
                Median(side.PeakMiB), *std::max_element(side.PeakMiB.begin(), side.PeakMiB.end()),
                side.Failed == 0 ? "" : "  (a run FAILED)");
  // The verdict rests on the medians alone: 100 ms and 210 ms give 2.10 and pass, 100 ms and 230
  // ms give 2.30 and miss. The ratio of minimums is only printed.
  const double ratio = Median(sides[1].Seconds) / Median(sides[0].Seconds);
  const double minRatio = Minimum(sides[1].Seconds) / Minimum(sides[0].Seconds);
  std::printf("  20,000 / 10,000: median %.2fx, min %.2fx (goal at most %.1fx: %s)\n", ratio, minRatio, kLinearGoal,
              halvorn::bench::Verdict(ratio <= kLinearGoal));
  std::printf("  peak memory 20,000 / 10,000: %.2fx\n", Median(sides[1].PeakMiB) / Median(sides[0].PeakMiB));
  return 0;
}
