/*
 * Walks a WebDAV share breadth first and flattens it into a sorted map, so that two states of the
 * share can be compared with a plain equality check. Each collection taken from the queue is
 * listed with PROPFIND; its members add entries for content, dead properties and locks, and its
 * subcollections join the queue. ExpectNoScratchAndNoLock then reads the same key and value forms,
 * so both have to change together.
 */
#include "tests/integration/tree_snapshot.h"

#include <deque>

#include <gtest/gtest.h>

#include "discovery/href.h"
#include "discovery/multistatus.h"
#include "format/history_store.h"
#include "http/url.h"
#include "query/query.h"

namespace halvorn::integration {

namespace {

constexpr std::size_t kMostEntries = 500;

// The live properties of Apache's own namespace ("executable"); every other
// property outside DAV: is a dead one.
constexpr std::string_view kApacheLiveNs = "http://apache.org/dav/props/|";

}  // namespace

TQueryResult ShareRequest(const std::string& method, const std::string& url, TLineList lines, std::string body) {
  return RunRequest(
      BuildRequest(TStoredRequest{method, std::move(lines), std::move(body), "1.1"}, ReadUrl(url, kRequestUrl)), {});
}

std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> tree;
  std::deque<std::string> collections{root};
  while (!collections.empty() && tree.size() < kMostEntries) {
    const std::string url = collections.front();
    collections.pop_front();
    // lockdiscovery is in allprop already; named too, for a server that
    // leaves it out.
    const TQueryResult listing =
        ShareRequest("PROPFIND", url, {"Depth: 1", "Content-Type: application/xml"},
                     "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:allprop/><D:include><D:lockdiscovery/>"
                     "</D:include></D:propfind>");
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(listing.StatusCode, 207u) << url;
    for (const TPropfindResponse& r : ReadMultistatus(listing.Body).Responses) {
      const std::string member = ResolveHref(url, r.Href);
      std::string path = PercentDecoded(PathOf(member));
      if (path.ends_with('/')) path.pop_back();
      // The trailing slash is gone by now, so this tests the last segment of files and collections
      // alike; a skipped collection is not descended into either.
      if (path.substr(path.rfind('/') + 1).starts_with("written-")) continue;
      const TPropfindProperty* type = r.Found("DAV:|resourcetype");
      const bool collection = type != nullptr && type->Contains("DAV:|collection");
      // A dead property's key is the path, a space and the name, with a slash before the space for
      // a collection: "/dav-rw/file.txt urn:x-halvorn:snapshot|held".
      for (const TPropfindProperty& p : r.Properties)
        if (p.Status >= 200 && p.Status < 300 && !p.Name.starts_with("DAV:|") && !p.Name.starts_with(kApacheLiveNs))
          tree[path + (collection ? "/ " : " ") + p.Name] = p.Text;
      const TPropfindProperty* locks = r.Found("DAV:|lockdiscovery");
      const std::string locked = locks != nullptr && locks->Contains("DAV:|activelock") ? " locked" : "";
      // A Depth: 1 listing includes the collection itself. Queueing it again would list it
      // forever, as the repeated entries would not make the map grow.
      if (SameResource(member, url)) {
        if (!locked.empty()) tree[path + "/ lock"] = "locked";
        continue;
      }
      if (collection) {
        tree[path + "/"] = "collection" + locked;
        // Relative hrefs resolve below a collection only when its URL ends in a slash.
        collections.push_back(member.ends_with('/') ? member : member + "/");
      } else {
        const TQueryResult get = ShareRequest("GET", member);
        EXPECT_EQ(get.StatusCode, 200u) << member;
        tree[path] = Sha256Hex(get.Body) + locked;
      }
    }
  }
  // Reaching the limit ends the walk early, so a possibly partial tree is reported as a failure.
  EXPECT_LT(tree.size(), kMostEntries);
  return tree;
}

void ExpectNoScratchAndNoLock(const std::map<std::string, std::string>& tree) {
  for (const auto& [path, value] : tree) {
    EXPECT_EQ(path.find("halvorn-check-"), std::string::npos) << path;
    // Matches all three lock forms: "locked" for the root, "collection locked", and a file's hash
    // followed by " locked".
    EXPECT_FALSE(value.ends_with("locked")) << path;
  }
}

}  // namespace halvorn::integration
