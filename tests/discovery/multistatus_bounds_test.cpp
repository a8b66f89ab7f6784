// Hostile multistatus bodies: each is refused in words of its kind, and the
// heap the reader holds at its peak stays a small multiple of the body. The
// heap is counted by replacing operator new in this test program; the
// parser's memory is drawn through it too.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discovery/multistatus.h"
#include "discovery/multistatus_reader.h"

namespace {

// Off except around the measured call, so that what the test framework and the building of the
// bodies allocate stays out of the figures. The counters are atomic because operator new can be
// called from more than one thread.
std::atomic<bool> gCounting{false};
std::atomic<long long> gLive{0};
std::atomic<long long> gPeak{0};

// The size comes from the allocator and not from the request, so a block adds and subtracts the
// same figure. It must itself allocate nothing, or it would call itself through operator new.
void Count(void* p, bool taken) {
  if (!gCounting || p == nullptr) return;
  const auto size = static_cast<long long>(malloc_usable_size(p));
  const long long live = taken ? gLive += size : gLive -= size;
  long long peak = gPeak.load();
  // A failed exchange reloads peak, and the loop ends once this thread's figure is stored or a
  // higher one is found there.
  while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
  }
}

}  // namespace

// malloc(0) may return null, which would pass for exhausted memory here, so an empty request takes
// one byte. The array forms need no replacement, as by default they call these.
void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  Count(p, true);
  return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  void* p = std::malloc(size == 0 ? 1 : size);
  Count(p, true);
  return p;
}
// The block must be counted before it is freed, since its size is read from the block.
void operator delete(void* p) noexcept {
  Count(p, false);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace halvorn {
namespace {

// The most heap the reading of body held beyond what was held before it.
long long PeakOf(const std::string& body, TPropfindResult& result) {
  // The counters are cleared before counting starts. The result is filled while it runs, so what
  // the reader hands back is part of the peak.
  gLive = 0;
  gPeak = 0;
  gCounting = true;
  result = ReadMultistatus(body);
  gCounting = false;
  return gPeak.load();
}

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

constexpr char kHead[] = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">";

// The inner text already sits five elements deep, so 100 more levels pass the limit of 64. The
// response is open by then, which is why refused bodies built here still count one.
std::string InOneProperty(const std::string& inner) {
  return std::string(kHead) + "<d:response><d:href>/h/</d:href><d:propstat><d:prop><d:resourcetype>" + inner +
         "</d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>";
}

std::string Listing(std::size_t n) {
  std::string out = kHead;
  for (std::size_t i = 0; i < n; ++i)
    out += "<d:response><d:href>/h/c" + std::to_string(i) +
           "/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype><d:displayname>Collection " +
           std::to_string(i) +
           "</d:displayname></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
  return out + "</d:multistatus>";
}

TEST(MultistatusBounds, HostileBodiesAreRefusedWithinASmallMultipleOfTheirSize) {
  // Each entity repeats the one before it ten times, so one &e; stands for 10,000 copies of a, and
  // the href for 40,000. The declaration alone gets it refused, before any response is read.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">" +
      std::string("<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">") +
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
      "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>&e;&e;&e;&e;</d:href></d:response></d:multistatus>";
  const struct {
    const char* name;
    std::string body;
    TReadProblem problem;
    const char* words;  // the start of the error
    std::size_t responses;
  } cases[] = {
      {"deeply nested", std::string(kHead) + Repeat("<d:x>", 400000), TReadProblem::Unreadable,
       "unreadable: elements nested deeper than 64 levels", 0},
      {"nested within a property", InOneProperty(Repeat("<d:x>", 100) + Repeat("</d:x>", 100)),
       TReadProblem::Unreadable, "unreadable: elements nested deeper", 1},
      {"attribute-heavy", InOneProperty(Repeat("<d:x a=\"\" b=\"\" c=\"\" e=\"\" f=\"\" g=\"\"/>", 100000)),
       TReadProblem::Unreadable, "unreadable: reading it takes more than", 1},
      {"one element with many attributes",
       InOneProperty("<d:x" +
                     [] {
                       // The names must differ, because a repeated attribute is malformed XML and
                       // would be refused for that reason instead.
                       std::string attributes;
                       for (int i = 0; i < 50000; ++i) attributes += " a" + std::to_string(i) + "=\"\"";
                       return attributes;
                     }() +
                     "/>"),
       TReadProblem::Unreadable, "unreadable: reading it takes more than", 1},
      {"entity bomb", laughs, TReadProblem::Unreadable, "unreadable: it declares entities", 0},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + Repeat("\x01\xff", 1000), TReadProblem::Unreadable,
       "unreadable: byte 6 is a control byte (1a)", 0},
      {"malformed", InOneProperty("<d:collection>"), TReadProblem::NotWellFormed,
       "not well-formed XML: mismatched tag at line 1", 1},
      {"cut short", Listing(10).substr(0, 500), TReadProblem::NotWellFormed, "not well-formed XML:", 3},
      {"a long listing", Listing(20000), TReadProblem::None, "", 20000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPropfindResult m;
    const long long peak = PeakOf(c.body, m);
    EXPECT_EQ(m.Problem, c.problem) << m.Error;
    EXPECT_TRUE(m.Error.starts_with(c.words)) << m.Error;
    // A response counts from its start tag. The head is 51 bytes and each short response 217, so
    // the cut at 500 falls 15 bytes into the third, and three are expected.
    EXPECT_EQ(m.Responses.size(), c.responses);
    // Twice the limit leaves room for the lists' spare capacity.
    const auto bound = static_cast<long long>(2 * ReaderMemoryLimit(c.body.size()));
    EXPECT_LE(peak, bound) << "body " << c.body.size() << " bytes";
    // The index form refuses the same, within the same bound, and every
    // place it keeps lies in the body; what only the copies made too large
    // it reads, as it copies no property.
    std::vector<TIndexedResponse> indexed;
    // The list filled by the callback grows while counting is on, so its memory is held to the
    // bound as well.
    gLive = 0;
    gPeak = 0;
    gCounting = true;
    const TMultistatus index = StreamMultistatusIndex(c.body, [&indexed](TIndexedResponse&& at) {
      indexed.push_back(std::move(at));
      return true;
    });
    gCounting = false;
    // The comparison is skipped just where the copying reader ran out of its allowance and the
    // index reader succeeded. If both fail, problem and words must agree.
    if (index.Problem != TReadProblem::None || !m.Error.starts_with("unreadable: reading it takes")) {
      EXPECT_EQ(index.Problem, c.problem) << index.Error;
      EXPECT_EQ(index.Error, m.Error);
    }
    EXPECT_EQ(indexed.size(), c.responses);
    EXPECT_LE(gPeak.load(), bound) << "index of body " << c.body.size() << " bytes";
    for (const TIndexedResponse& at : indexed) {
      EXPECT_TRUE(at.Whole.Within(c.body.size()) && at.Href.Within(c.body.size()) && at.Status.Within(c.body.size()));
      EXPECT_TRUE(at.Context != nullptr && !at.Context->empty());
    }
  }
}

}  // namespace
}  // namespace halvorn
