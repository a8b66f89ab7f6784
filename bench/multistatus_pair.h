#pragma once
// Two multistatus bodies of one collection as a server gives them a minute
// apart: the same resources, listed in another order, a few etags changed,
// a few resources gone and a few new. Each is just under limit bytes.
#include <cstddef>
#include <string>

namespace halvorn::bench {

struct TMultistatusPair {
  std::string Left, Right;
  std::size_t Changed = 0, Added = 0, Removed = 0;
};

inline std::string DavResponse(std::size_t n, std::size_t version) {
  const std::string id = std::to_string(n);
  return "<d:response><d:href>/dav/calendars/alice/work/item" + id + ".ics</d:href><d:propstat><d:prop><d:getetag>\"" +
         id + "-" + std::to_string(version) +
         "\"</d:getetag><d:getlastmodified>Sun, 03 Jan 2027 09:00:00 GMT</d:getlastmodified>"
         "<d:getcontentlength>" +
         std::to_string(900 + n % 500) + "</d:getcontentlength><d:resourcetype/><d:displayname>Meeting " + id +
         "</d:displayname><d:getcontenttype>text/calendar; charset=utf-8</d:getcontenttype></d:prop>"
         "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>\n";
}

inline TMultistatusPair MakeMultistatusPair(std::size_t limit) {
  constexpr std::string_view kHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:multistatus xmlns:d=\"DAV:\">\n";
  constexpr std::string_view kTail = "</d:multistatus>\n";
  const std::size_t room = limit - kHead.size() - kTail.size() - 4096;
  const std::size_t count = room / DavResponse(10000, 1).size();
  TMultistatusPair pair;
  pair.Left = kHead;
  pair.Right = kHead;
  for (std::size_t n = 0; n < count; ++n) pair.Left += DavResponse(n, 1);
  // The right lists them from the far end in blocks of 100: another order,
  // the same content, but for every 97th etag, 0..9 gone and 10 new.
  for (std::size_t block = (count + 99) / 100; block-- > 0;)
    for (std::size_t n = block * 100; n < std::min(count, block * 100 + 100); ++n) {
      if (n < 10) {
        ++pair.Removed;
        continue;
      }
      const bool changed = n % 97 == 0;
      pair.Changed += changed;
      pair.Right += DavResponse(n, changed ? 2 : 1);
    }
  for (std::size_t n = count; n < count + 10; ++n, ++pair.Added) pair.Right += DavResponse(n, 1);
  pair.Left += kTail;
  pair.Right += kTail;
  return pair;
}

}  // namespace halvorn::bench
