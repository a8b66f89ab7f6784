// The window's Formatted Body and Multistatus tree with hostile shapes:
//  - Formatted Body of a 140 KB XML nested 20,000 deep, of 200,000 sibling
//    elements, of 700 KB nested 100,000 deep, and of a 1 MB JSON (depth
//    1000, 500,000 items): from the menu command to the formatted text shown,
//    the peak memory it added (peak RSS, reset just before, minus the RSS
//    before) against the body's size, and the longest turn of the window's
//    event loop meanwhile;
//  - the Multistatus tab of a 36 MB 207: time to the first rows, to the
//    whole tree, memory added, and the longest turn of the loop.
// The body reaches the window as a check's answer (a query runner stands in
// for the server). Every run is a child process of its own; the parent runs
// each case 10 times and prints medians and minimums.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/details/formatted_view.h"
#include "app/details/frmExchangeDetails.h"
#include "app/frmMainForm.h"
#include "bench/gui_bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

struct TCase {
  const char* Name;
  const char* Type;
  std::string (*Make)();
};

std::string Deep20k() { return Repeat("<a>", 20000) + Repeat("</a>", 20000); }
std::string Deep100k() { return Repeat("<a>", 100000) + Repeat("</a>", 100000); }
std::string Siblings() {
  std::string body = "<list>";
  for (int i = 0; i < 200000; ++i) body += "<item>" + std::to_string(i) + "</item>";
  return body + "</list>";
}
std::string Json() { return Repeat("{\"k\":[", 999) + "[" + Repeat("1,", 499999) + "1]" + Repeat("]}", 999); }
std::string Multistatus() {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:multistatus xmlns:d=\"DAV:\" "
      "xmlns:cs=\"http://calendarserver.org/ns/\">";
  for (int i = 0; body.size() < (36u << 20); ++i) {
    const std::string n = std::to_string(i);
    body += "<d:response><d:href>/dav/addressbooks/user/contacts/" + n +
            ".vcf</d:href><d:propstat><d:prop><d:getetag>&quot;1000-" + n +
            "&quot;</d:getetag><d:getcontenttype>text/vcard; charset=utf-8</d:getcontenttype>"
            "<d:getlastmodified>Wed, 16 Dec 2026 10:00:00 GMT</d:getlastmodified><d:displayname>Contact " +
            n +
            "</d:displayname><d:resourcetype/></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
            "<d:propstat><d:prop><cs:getctag/></d:prop><d:status>HTTP/1.1 404 Not "
            "Found</d:status></d:propstat></d:response>\n";
  }
  return body + "</d:multistatus>\n";
}

const TCase kCases[] = {
    {"xml-20000-deep", "text/xml", Deep20k},
    {"xml-200000-siblings", "text/xml", Siblings},
    {"xml-100000-deep", "text/xml", Deep100k},
    {"json-1000-deep-500k-items", "application/json", Json},
    {"multistatus-36MB", "application/xml; charset=utf-8", Multistatus},
};

double StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == key) {
      double kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

// Prints: seconds addedMiB bodyMiB longestGapMs firstRowsSeconds
int Child(const TCase& c) {
  std::string body = c.Make();
  const double bodyMiB = body.size() / 1048576.0;
  const bool multistatus = std::strncmp(c.Name, "multistatus", 11) == 0;
  halvorn::TMainForm form;
  form.SetQueryRunner(
      [&](const halvorn::TRequest&, const halvorn::TRequestCredentials&, const halvorn::TQueryOptions&) {
        halvorn::TQueryResult result;
        result.Answered = true;
        result.StatusCode = multistatus ? 207 : 200;
        result.StatusText = multistatus ? "Multi-Status" : "OK";
        result.HeaderLines = {std::string("Content-Type: ") + c.Type};
        result.Body = std::move(body);
        return result;
      });
  form.resize(900, 700);
  form.show();
  form.findChild<QLineEdit*>(QStringLiteral("lblEditURL"))->setText(QStringLiteral("http://127.0.0.1/"));
  bool finished = false;
  QObject::connect(&form, &halvorn::TMainForm::ExchangeFinished, [&] { finished = true; });
  form.findChild<QAction*>(QStringLiteral("RunURLcheck"))->trigger();
  for (int i = 0; i < 1000000 && !finished; ++i) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  for (int i = 0; i < 50; ++i) QApplication::processEvents();

  // The longest turn of the event loop from here on.
  halvorn::bench::TLoopTurns turns;
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // the peak starts again from here
  const double before = StatusKiB("VmRSS:");
  double firstRows = 0;
  const auto start = Clock::now();
  turns.Start();
  if (multistatus) {
    form.findChild<QAction*>(QStringLiteral("ExchangeDetails"))->trigger();
    halvorn::TExchangeDetails* details = nullptr;  // a window of its own, not the main window's child
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<halvorn::TExchangeDetails*>(w)) details = d;
    if (details == nullptr) return std::printf("-1\n"), 0;
    const QAbstractItemModel* tree = details->findChild<QTreeView*>(QStringLiteral("treeMultistatus"))->model();
    for (int i = 0; i < 10000000 && details->ReadingMultistatus(); ++i) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
      if (firstRows == 0 && tree->rowCount() > 0)
        firstRows = std::chrono::duration<double>(Clock::now() - start).count();
    }
    if (tree->rowCount() == 0) return std::printf("-1\n"), 0;
  } else {
    auto* view = form.findChild<halvorn::TFormattedView*>();
    form.findChild<QAction*>(QStringLiteral("FormattedBody"))->trigger();
    for (int i = 0; i < 10000000 && view->Running(); ++i) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (view->RawBody().data() ==
        form.findChild<halvorn::TLineView*>(QStringLiteral("memoResponseBody"))->Bytes().data())
      return std::printf("-1\n"), 0;  // not formatted
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  QApplication::processEvents();
  const double added = (StatusKiB("VmHWM:") - before) / 1024.0;
  std::printf("%.4f %.2f %.3f %.2f %.4f\n", seconds, added, bodyMiB, turns.WorstMs(), firstRows);
  return 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strncmp(argv[1], "--case=", 7) == 0) {
    QApplication app(argc, argv);
    for (const TCase& c : kCases)
      if (c.Name == std::string(argv[1] + 7)) Child(c);
    std::fflush(stdout);
    std::_Exit(0);  // the teardown is not what we measure
  }
  // Arguments: runs per case (10), and a case name prefix to run only those.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string only = argc > 2 ? argv[2] : "";
  std::printf("Formatted Body and Multistatus tree through the window, %d runs each, each its own process\n", rounds);
  std::printf("(memory: peak RSS added from the command on; gap: the longest turn of the window's event loop)\n");
  for (const TCase& c : kCases) {
    if (!std::string(c.Name).starts_with(only)) continue;
    std::vector<double> seconds, added, gaps, first;
    double bodyMiB = 0;
    for (int r = 0; r < rounds; ++r) {
      const std::string out = halvorn::bench::RunChild(argv[0], std::string("--case=") + c.Name);
      double s = -1, a = 0, b = 0, g = 0, f = 0;
      if (std::sscanf(out.c_str(), "%lf %lf %lf %lf %lf", &s, &a, &b, &g, &f) < 4 || s < 0) {
        std::printf("  %s: failed (%s)\n", c.Name, out.c_str());
        break;
      }
      seconds.push_back(s), added.push_back(a), gaps.push_back(g), first.push_back(f);
      bodyMiB = b;
    }
    if (seconds.empty()) continue;
    std::printf(
        "  %-27s body %7.3f MiB: time median %.3f s (min %.3f); memory added median %.2f MiB = %.2f x body "
        "(min %.2f x); longest gap median %.1f ms (max %.1f)",
        c.Name, bodyMiB, Median(seconds), *std::min_element(seconds.begin(), seconds.end()), Median(added),
        Median(added) / bodyMiB, *std::min_element(added.begin(), added.end()) / bodyMiB, Median(gaps),
        *std::max_element(gaps.begin(), gaps.end()));
    if (first.front() > 0) std::printf("; first rows median %.3f s", Median(first));
    std::printf("\n");
  }
  return 0;
}
