// The index form of the multistatus reader against the reader that copies:
// what it shows read back from the body is what the copying reader reads,
// for bodies whose bytes are not their text too.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discovery/multistatus_reader.h"

namespace halvorn {
namespace {

// Puts the byte order mark FF FE first, then each character followed by a zero byte, so "a"
// becomes 61 00. This holds for ASCII input alone. The braces build a string of two characters;
// parentheses would pick the constructor that takes a count.
std::string Utf16Le(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (const char c : ascii) out += std::string{c, '\0'};
  return out;
}

// Flattens a response into one line, so a single comparison covers status, hrefs, propstats and
// properties in their order, and a failed one prints both sides whole. Properties go in by
// namespace and local name, which leaves prefixes out of it.
std::string Written(const TDavResponse& r) {
  std::string out = "status=" + r.Status;
  for (const std::string& href : r.Hrefs) out += " href=" + href;
  for (const TDavPropstat& p : r.Propstats) {
    out += " [" + p.Status;
    for (const TDavProperty& property : p.Properties)
      out += " " + property.Namespace + "|" + property.Name + "=" + property.Value;
    out += "]";
  }
  return out;
}

TEST(MultistatusIndex, ReadsBackWhatTheCopyingReaderReads) {
  const std::string ms = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">";
  // The byte F8 is one letter in Latin-1 but not valid UTF-8 by itself, so the href as UTF-8 text
  // is no plain slice of the body. The escape ends before "rn" because r is no hex digit.
  const std::string latin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><multistatus xmlns=\"DAV:\"><response><href>/J\xF8rn/</href>"
      "<status>HTTP/1.1 200 OK</status></response></multistatus>";
  // Some responses here use namespaces declared on an outer element, which the bytes of the
  // response alone do not carry. The last body breaks off inside a property, so partly read
  // responses must agree too.
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"prefixes and a vCard",
       "<multistatus xmlns=\"DAV:\" xmlns:CR=\"urn:ietf:params:xml:ns:carddav\"><response><href> /u/book/ </href>"
       "<propstat><prop><resourcetype><collection/><CR:addressbook/></resourcetype><displayname>Book &amp; more"
       "</displayname></prop><status>HTTP/1.1 200 OK</status></propstat><propstat><prop><getetag/></prop>"
       "<status>HTTP/1.1 404 Not Found</status></propstat></response><response><href>/u/book/a.vcf</href>"
       "<propstat><prop><CR:address-data>BEGIN:VCARD\r\nFN:Ann\r\nEND:VCARD\r\n</CR:address-data></prop>"
       "<status>HTTP/1.1 200 OK</status></propstat></response></multistatus>"},
      {"references, CDATA and markup in hrefs",
       ms + "<D:response><D:href>/a&amp;b/&#x41;</D:href><D:status>HTTP/1.1 200 OK</D:status></D:response>" +
           "<D:response><D:href><![CDATA[/c<d>/]]></D:href><D:href>/second/</D:href></D:response>" +
           "<D:response><D:href>/e<!-- x -->f/</D:href><D:status> HTTP/1.1 &#52;04 Gone </D:status></D:response>" +
           "</D:multistatus>"},
      {"declarations on the response and a wrapper",
       "<multistatus xmlns=\"DAV:\"><wrap xmlns:Z=\"DAV:\"><Z:response><Z:href>/w/</Z:href><Z:propstat><Z:prop>"
       "<Z:getetag>\"1\"</Z:getetag></Z:prop></Z:propstat></Z:response></wrap><X:response xmlns:X=\"DAV:\">"
       "<X:href>/x/</X:href></X:response></multistatus>"},
      {"empty elements", ms + "<D:response/><D:response><D:href/><D:status/></D:response></D:multistatus>"},
      {"Latin-1", latin1},
      {"UTF-16", Utf16Le("<multistatus xmlns=\"DAV:\"><response><href>/u16/</href><status>HTTP/1.1 200 OK</status>"
                         "</response></multistatus>")},
      {"cut inside a propstat",
       ms + "<D:response><D:href>/a/</D:href></D:response><D:response><D:href>/b/</D:href><D:propstat><D:prop>"
            "<D:getetag>\"2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TMultistatus copied = ReadMultistatusModel(c.body);
    std::vector<TIndexedResponse> index;
    const TMultistatus indexed = StreamMultistatusIndex(c.body, [&index](TIndexedResponse&& at) {
      index.push_back(std::move(at));
      return true;
    });
    EXPECT_EQ(indexed.Problem, copied.Problem);
    EXPECT_EQ(indexed.Error, copied.Error);
    EXPECT_EQ(indexed.Root, copied.Root);
    EXPECT_EQ(indexed.HrefCount, copied.HrefCount);
    EXPECT_EQ(indexed.FailedPropstats, copied.FailedPropstats);
    // The loop below uses one index for both lists, so the sizes have to match first, and an empty
    // list would let it pass without comparing anything. A failed ASSERT leaves the whole test,
    // including the cases still to come.
    ASSERT_EQ(index.size(), copied.Responses.size());
    ASSERT_FALSE(index.empty());
    for (std::size_t i = 0; i < index.size(); ++i) {
      const TDavResponse& want = copied.Responses[i];
      const TIndexedResponse& at = index[i];
      EXPECT_EQ(Written(ReadIndexedResponse(c.body, at)), Written(want)) << i;
      // The first href alone is expected: with /c<d>/ and /second/ it is /c<d>/, while at.Hrefs is
      // 2. A response without an href must give an empty string.
      EXPECT_EQ(IndexedHref(c.body, at), want.Hrefs.empty() ? "" : want.Hrefs.front()) << i;
      EXPECT_EQ(IndexedStatus(c.body, at), want.Status) << i;
      EXPECT_EQ(at.Hrefs, want.Hrefs.size()) << i;
      EXPECT_EQ(at.Propstats, want.Propstats.size()) << i;
      // Worked out by local name over every propstat, whatever the namespace or status. In the
      // vCard case it is false for /u/book/ and true for /u/book/a.vcf.
      bool card = false;
      for (const TDavPropstat& p : want.Propstats)
        for (const TDavProperty& property : p.Properties) card = card || property.Name == "address-data";
      EXPECT_EQ(at.Has(TIndexedResponse::kAddressData), card) << i;
    }
  }
}

TEST(MultistatusIndex, KeepsThePlaceNotACopy) {
  const std::string body =
      "<multistatus xmlns=\"DAV:\"><response><href>/plain/</href><status>HTTP/1.1 200 OK</status></response>"
      "<response><href>/a&amp;b/</href></response></multistatus>";
  std::vector<TIndexedResponse> index;
  StreamMultistatusIndex(body, [&index](TIndexedResponse&& at) {
    index.push_back(std::move(at));
    return true;
  });
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].Href.Of(body), "/plain/");
  EXPECT_EQ(index[0].Status.Of(body), "HTTP/1.1 200 OK");
  // The opening multistatus tag is 26 bytes long, so the first response starts at 26. The length
  // comes from the index itself; the next check settles where the slice ends.
  EXPECT_EQ(index[0].Whole.Of(body), body.substr(26, index[0].Whole.Length));
  EXPECT_TRUE(index[0].Whole.Of(body).starts_with("<response>") && index[0].Whole.Of(body).ends_with("</response>"));
  EXPECT_TRUE(index[0].Has(TIndexedResponse::kHrefAsSent));
  EXPECT_FALSE(index[1].Has(TIndexedResponse::kHrefAsSent));  // its bytes are not its text
  EXPECT_EQ(index[0].Context, index[1].Context);              // one context for both
  // Stopped by the taker after the first.
  std::size_t taken = 0;
  // On the first call taken becomes 1, and 1 < 1 is false, so the reading ends there although the
  // body holds a second response.
  const TMultistatus stopped = StreamMultistatusIndex(body, [&taken](TIndexedResponse&&) { return ++taken < 1; });
  EXPECT_TRUE(stopped.Stopped);
  EXPECT_EQ(taken, 1u);
}

}  // namespace
}  // namespace halvorn
