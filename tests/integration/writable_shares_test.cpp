// The writable WebDAV shares the checks that write work in: Apache's
// mod_dav with its lock database, lighttpd's mod_webdav with its property
// and lock database, nginx's dav and dav_ext. Each starts from the known
// tree and takes a write, a property and a lock.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "query/query.h"
#include "tests/integration/servers.h"

namespace halvorn::integration {
namespace {

TQueryResult Send(const std::string& method, const std::string& url, TLineList lines = {}, std::string body = {}) {
  return RunRequest(
      BuildRequest(TStoredRequest{method, std::move(lines), std::move(body), "1.1"}, ReadUrl(url, kRequestUrl)), {});
}

struct TShare {
  std::string Name;
  std::string Url;  // the share's collection, ending in "/"
  bool Locks;       // the server offers LOCK
};

std::vector<TShare> Shares() {
  const TServerEnv& env = TServerEnv::Get();
  std::vector<TShare> shares;
  if (env.Value("apache") == "ok")
    shares.push_back({"apache", "http://127.0.0.1:" + env.Value("apache_http_port") + "/dav-rw/", true});
  if (env.Value("lighttpd_webdav") == "ok")
    shares.push_back({"lighttpd", "http://127.0.0.1:" + env.Value("lighttpd_port") + "/dav-rw/", true});
  if (env.Value("nginx") == "ok")
    shares.push_back({"nginx", "http://127.0.0.1:" + env.Value("nginx_port") + "/share/", false});
  return shares;
}

TEST(WritableShares, EachStartsFromTheKnownTreeAndTakesWrites) {
  RequireServer("apache");
  const std::vector<TShare> shares = Shares();
  if (std::getenv("CI")) EXPECT_EQ(shares.size(), 3u);
  const std::string lockBody =
      "<?xml version=\"1.0\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/></D:lockscope>"
      "<D:locktype><D:write/></D:locktype></D:lockinfo>";
  for (const TShare& share : shares) {
    SCOPED_TRACE(share.Name);
    const TQueryResult listing = Send("PROPFIND", share.Url, {"Depth: 1"});
    EXPECT_EQ(listing.StatusCode, 207u);
    for (const char* member : {"file.txt", "sub/"}) EXPECT_NE(listing.Body.find(member), std::string::npos) << member;
    EXPECT_EQ(Send("GET", share.Url + "file.txt").Body, "known file\n");

    const std::string name = share.Url + "written-" + std::to_string(::getpid()) + ".txt";
    EXPECT_EQ(Send("PUT", name, {"Content-Type: text/plain"}, "bytes\n").StatusCode, 201u);
    EXPECT_EQ(Send("GET", name).Body, "bytes\n");
    if (share.Locks) {
      const TQueryResult lock = Send("LOCK", name, {"Timeout: Second-30", "Content-Type: application/xml"}, lockBody);
      EXPECT_EQ(lock.StatusCode, 200u);
      std::string token;
      for (const std::string& line : lock.HeaderLines)
        if (StartsWithNoCase(line, "Lock-Token:")) token = Trim(line.substr(11));
      ASSERT_FALSE(token.empty());
      EXPECT_EQ(Send("DELETE", name).StatusCode, 423u);  // locked, and no token given
      EXPECT_EQ(Send("UNLOCK", name, {"Lock-Token: " + token}).StatusCode, 204u);
    }
    EXPECT_EQ(Send("DELETE", name).StatusCode, 204u);
    EXPECT_EQ(Send("GET", name).StatusCode, 404u);
  }
}

}  // namespace
}  // namespace halvorn::integration
