// Every WebDAV and plain query through RunQuery against Apache httpd's
// mod_dav, on a small share:
//   /dav/  alpha.txt  beta.txt  sub/  sub/gamma.txt
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/integration/query_run.h"
#include "tests/integration/servers.h"

namespace halvorn::integration {
namespace {

struct TShareEntry {
  std::string Href;
  int Level;  // 0 for the share itself
};

const std::vector<TShareEntry> kShare = {
    {"/dav/", 0}, {"/dav/alpha.txt", 1}, {"/dav/beta.txt", 1}, {"/dav/sub/", 1}, {"/dav/sub/gamma.txt", 2},
};

constexpr int kInfinity = 1000;

struct TPropfindCase {
  std::uint16_t QueryIndex;
  int Depth;
  bool PropNames;  // propname: empty property elements, no values
};

TEST_F(ApacheTest, PropfindListsTheShareToItsDepth) {
  const std::vector<TPropfindCase> cases = {
      {2, 0, false}, {3, 1, false}, {4, kInfinity, false}, {5, 0, true}, {6, 1, true}, {7, kInfinity, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("query " + std::to_string(c.QueryIndex));
    const TQueryOutcome out = Query(HttpUrl("/dav/"), c.QueryIndex);
    EXPECT_EQ(out.StatusCode, 207u);
    EXPECT_EQ(out.StatusText, "Multi-Status");
    const std::string body = out.Body();
    std::size_t listed = 0;
    for (const auto& entry : kShare) {
      const bool wanted = entry.Level <= c.Depth;
      listed += wanted ? 1 : 0;
      EXPECT_EQ(CountOf(body, "<D:href>" + entry.Href + "</D:href>"), wanted ? 1u : 0u) << entry.Href;
    }
    EXPECT_EQ(CountOf(body, "<D:response "), listed);
    // Every entry has an entity tag: named only, or with its value.
    EXPECT_EQ(CountOf(body, "<lp1:getetag/>"), c.PropNames ? listed : 0u);
    EXPECT_EQ(CountOf(body, "<lp1:getetag>"), c.PropNames ? 0u : listed);
  }
}

TEST_F(ApacheTest, HeadAnswersWithHeadersOnly) {
  // 11 and above are not in the catalogue and go out as HEAD too.
  for (const std::uint16_t index : {std::uint16_t{0}, std::uint16_t{11}, std::uint16_t{65535}}) {
    SCOPED_TRACE("query " + std::to_string(index));
    const TQueryOutcome out = Query(HttpUrl("/dav/alpha.txt"), index);
    EXPECT_EQ(out.StatusCode, 200u);
    EXPECT_EQ(out.StatusText, "OK");
    EXPECT_TRUE(out.BodyLines.empty());
    EXPECT_EQ(out.StatusLines(), 1u);
    EXPECT_EQ(out.HeaderValue("Content-Length"), "6");  // "alpha\n"
    EXPECT_FALSE(out.HeaderValue("ETag").empty());
  }
}

TEST_F(ApacheTest, OptionsShowsTheDavClassAndMethods) {
  const TQueryOutcome out = Query(HttpUrl("/dav/"), 1);
  EXPECT_EQ(out.StatusCode, 200u);
  EXPECT_TRUE(out.BodyLines.empty());
  EXPECT_EQ(out.HeaderValue("DAV"), "1,2");
  EXPECT_NE(out.HeaderValue("Allow").find("PROPFIND"), std::string::npos);
}

TEST_F(ApacheTest, MissingResourceIsNotFound) {
  for (const std::uint16_t index : {std::uint16_t{0}, std::uint16_t{2}, std::uint16_t{7}}) {
    SCOPED_TRACE("query " + std::to_string(index));
    const TQueryOutcome out = Query(HttpUrl("/dav/nothing-here/"), index);
    EXPECT_EQ(out.StatusCode, 404u);
    EXPECT_EQ(out.StatusText, "Not Found");
  }
}

struct TCustomCase {
  const char* Name;
  TLineList Lines;
  std::string Path;
  std::uint32_t Code;
  std::vector<std::string> BodyHolds;
  std::vector<std::string> BodyLacks;
};

TEST_F(ApacheTest, CustomQueriesSendTheirOwnMethodHeaderAndBody) {
  const std::vector<TCustomCase> cases = {
      {"PROPFIND asking for one property",
       {"PROPFIND", "Depth: 1", "<?xml version=\"1.0\" encoding=\"utf-8\" ?>",
        "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:getcontentlength/></D:prop></D:propfind>"},
       "/dav/sub/",
       207,
       {"<D:href>/dav/sub/gamma.txt</D:href>", "<lp1:getcontentlength>6</lp1:getcontentlength>"},
       {"getetag"}},
      {"GET with an extra header", {"GET", "Accept: text/plain"}, "/dav/beta.txt", 200, {"beta\n"}, {}},
      // A single line is not a query: HEAD goes out, so no multistatus comes back.
      {"one line only", {"PROPFIND"}, "/dav/alpha.txt", 200, {}, {"alpha", "multistatus"}},
      // The second line is sent as a header line whatever it holds; Apache
      // refuses a header line without a colon.
      {"XML in the header line",
       {"PROPFIND", "<D:propfind xmlns:D=\"DAV:\"><D:allprop/></D:propfind>"},
       "/dav/",
       400,
       {},
       {"multistatus"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TQueryOutcome out = Query(HttpUrl(c.Path), 10, nullptr, &c.Lines);
    EXPECT_EQ(out.StatusCode, c.Code);
    const std::string body = out.Body();
    for (const auto& text : c.BodyHolds) EXPECT_NE(body.find(text), std::string::npos) << text;
    for (const auto& text : c.BodyLacks) EXPECT_EQ(body.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace halvorn::integration
