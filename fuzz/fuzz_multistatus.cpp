// The multistatus reader and its index on any bytes: neither crashes or
// holds more than its bound, the index's places lie in the body (a response's
// href and status inside the response), it counts what the copying reader
// counts, and a response read back from its place has the hrefs, status and
// propstats the copying reader read.
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "discovery/multistatus_reader.h"

namespace {

using halvorn::TByteSpan;
using halvorn::TDavResponse;
using halvorn::TIndexedResponse;

void Check(bool holds) {
  if (!holds) std::abort();
}

bool Inside(const TByteSpan& part, const TByteSpan& whole) {
  return part.Length == 0 || (part.Offset >= whole.Offset && part.Offset + part.Length <= whole.Offset + whole.Length);
}

// The heap in use, from mallinfo2, for the reading's peak against what the
// reader promises for a body of that size. Under the address sanitizer
// mallinfo2 may not see its allocator: fuzz.sh's malloc and RSS limits
// bound it then.
std::size_t Held() { return mallinfo2().uordblks; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::size_t bound = 2 * halvorn::ReaderMemoryLimit(size);

  std::vector<TDavResponse> copied;
  const std::size_t before = Held();
  std::size_t peak = 0;
  const halvorn::TMultistatus full = halvorn::StreamMultistatus(body, [&](TDavResponse&& response) {
    copied.push_back(std::move(response));
    peak = std::max(peak, Held());
    return true;
  });

  std::vector<TIndexedResponse> index;
  const halvorn::TMultistatus indexed = halvorn::StreamMultistatusIndex(body, [&](TIndexedResponse&& at) {
    index.push_back(std::move(at));
    peak = std::max(peak, Held());
    return true;
  });
  Check(peak <= before + 2 * bound);

  for (const TIndexedResponse& at : index) {
    Check(at.Whole.Within(size) && at.Href.Within(size) && at.Status.Within(size));
    Check(Inside(at.Href, at.Whole) && Inside(at.Status, at.Whole));
    Check(at.Context != nullptr && !at.Context->empty());
    for (const TByteSpan& span : *at.Context) Check(span.Within(size) && span.Offset + span.Length <= at.Whole.Offset);
  }
  Check(indexed.Root == full.Root);
  // The copies alone may make a body too large to read; else both read the same.
  if (full.Problem != halvorn::TReadProblem::None && full.Error.starts_with("unreadable: reading it takes")) return 0;
  Check(indexed.Problem == full.Problem && indexed.Error == full.Error);
  Check(index.size() == copied.size());
  Check(indexed.HrefCount == full.HrefCount && indexed.FailedPropstats == full.FailedPropstats);
  for (std::size_t i = 0; i < index.size() && i < 8; ++i) {
    const TDavResponse back = halvorn::ReadIndexedResponse(body, index[i]);
    Check(back.Hrefs == copied[i].Hrefs && back.Status == copied[i].Status);
    Check(back.Propstats.size() == copied[i].Propstats.size());
    for (std::size_t p = 0; p < back.Propstats.size(); ++p)
      Check(back.Propstats[p].Status == copied[i].Propstats[p].Status);
    Check(index[i].Hrefs == copied[i].Hrefs.size() && index[i].Propstats == copied[i].Propstats.size());
    Check(halvorn::IndexedHref(body, index[i]) == (copied[i].Hrefs.empty() ? "" : copied[i].Hrefs.front()));
    Check(halvorn::IndexedStatus(body, index[i]) == copied[i].Status);
  }
  return 0;
}
