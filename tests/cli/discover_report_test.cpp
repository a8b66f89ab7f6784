// The text report of a walk shows server text with its control bytes as
// "\XX": a Location, a display name or a TXT record cannot start a verdict
// or a collection line of its own.
#include <gtest/gtest.h>

#include "base/text.h"
#include "cli/discover_report.h"
#include "tests/discovery/scripted_dav.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn::cli {
namespace {

using halvorn::testing::ScriptedServer;

TEST(DiscoverReport, ServerTextCannotForgeALine) {
  const std::string book =
      "<d:response><d:href>/h/book/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/><c:addressbook/>"
      "</d:resourcetype><d:displayname>Book&#13;&#10;- address book http://forged/</d:displayname></d:prop>"
      "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
  const std::string dav = Answer("200 OK", "DAV: 1, 3, addressbook\r\n");
  ScriptedServer server(Scripts({
      Answer("301 Moved Permanently", "Location: /x\x1b[2K\tok: forged/\r\n"),
      PrincipalAt("/p/"),
      Answer("404 Not Found"),
      Found(Multistatus("/p/",
                        "<d:displayname>Me&#10;   ok: forged</d:displayname>"
                        "<c:addressbook-home-set><d:href>/h/</d:href></c:addressbook-home-set>")),
      dav,
      Found(Multistatus("/h/", "<d:resourcetype><d:collection/></d:resourcetype>", book)),
      dav,
      dav,
  }));
  TDiscoveryResult r = Walk(server.Url("/"));
  ASSERT_EQ(r.Collections.size(), 1u);
  TDiscoveryStep dns;
  dns.Kind = TStepKind::Dns;
  dns.Question = "SRV and TXT records for _carddav._tcp.example.org";
  dns.Answer = "SRV 0 0 80 dav.example.org; TXT \"path=/dav/\n   ok: forged\"";
  r.Steps.insert(r.Steps.begin(), dns);

  const std::string text = DiscoveryText(r);
  for (const char* shown :
       {"/x\\1B[2K\\09ok: forged/", "Me\\0A   ok: forged", "Book\\0D\\0A- address book", "path=/dav/\\0A   ok: forged"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  int collections = 0;
  for (const std::string& line : TextToLines(text)) {
    EXPECT_FALSE(line.starts_with("   ok: forged")) << line;
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    collections += line.starts_with("- ") ? 1 : 0;
  }
  EXPECT_EQ(collections, 1);
  // The JSON document keeps the text as it came, in JSON's own escapes.
  EXPECT_NE(DiscoveryJson(server.Url("/"), r).find("Book\\r\\n- address book"), std::string::npos);
}

}  // namespace
}  // namespace halvorn::cli
