// The query catalogue, checked on the wire: every query's exact request bytes
// as the loopback server receives them.
#include <gtest/gtest.h>

#include <optional>

#include "query/query.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn {
namespace {

using testing::Script;
using testing::ScriptedServer;

// Runs catalogue queries against a loopback server and compares the bytes it received with a
// request assembled here by hand. The constants hold the expected XML bodies, WireRequest puts the
// request lines around them, and SendQuery performs one exchange and returns what arrived. The
// port differs between servers, so it travels back in Sent and goes into the expected Host line.
// Each body line ends in CR LF LF: the catalogue's line holds CR LF, and sending adds one more LF.
const std::string kAllprop =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n\n"
    "<D:propfind xmlns:D=\"DAV:\">\r\n\n"
    "  <D:allprop />\r\n\n"
    "</D:propfind>\r\n\n";

const std::string kPropname =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n\n"
    "<D:propfind xmlns:D=\"DAV:\">\r\n\n"
    "  <D:propname />\r\n\n"
    "</D:propfind>\r\n\n";

const std::string kAddressbookProperties =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n\n"
    "<D:propfind xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\">\r\n\n"
    "  <D:prop>\r\n\n"
    "    <C:addressbook-description />\r\n\n"
    "    <C:supported-address-data />\r\n\n"
    "    <C:addressbook-home-set />\r\n\n"
    "    <C:principal-address />\r\n\n"
    "    <C:max-resource-size />\r\n\n"
    "    <D:principal-URL />\r\n\n"
    "  </D:prop>\r\n\n"
    "</D:propfind>\r\n\n";

// Sent with REPORT rather than PROPFIND, so the root element belongs to the C namespace and D is
// declared just for the prop wrapper.
const std::string kAddressbookQuery =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n\n"
    "<C:addressbook-query xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\">\r\n\n"
    "  <D:prop>\r\n\n"
    "    <C:address-data content-type=\"text/vcard\" version=\"3.0\" />\r\n\n"
    "  </D:prop>\r\n\n"
    "</C:addressbook-query>\r\n\n";

// The request as it must arrive: the transport's own lines, the content lines
// when there is a body, the query's header line, the blank line, the body.
std::string WireRequest(const std::string& method, const std::string& port, const std::string& path,
                        const std::optional<std::string>& header, const std::string& body) {
  std::string out = method + " " + path + " HTTP/1.0\r\n";
  out += "Host: 127.0.0.1:" + port + "\r\n";
  out += "Keep-Alive: 300\r\nConnection: keep-alive\r\n";
  out += "User-Agent: Mozilla/4.0 (compatible; Halvorn)\r\n";
  // A request without a body carries neither content line, not even a Content-Length of 0.
  if (!body.empty()) {
    out += "Content-Type: application/xml; charset=utf-8\r\n";
    // The length counts the line ends too: a body of just CR LF LF gives 3.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  // The header goes in exactly as given, so a row can expect a line with odd blanks or with no
  // colon.
  if (header) out += *header + "\r\n";
  return out + "\r\n" + body;
}

struct Sent {
  std::string bytes;  // what the server received
  std::string port;   // the server's port
  std::uint32_t status = 0;
};

// Runs the query against a server that answers 200.
Sent SendQuery(std::uint16_t index, const TLineList* custom) {
  // The answer announces an empty body, so the client has nothing left to read before the close.
  ScriptedServer server({Script().Receive().Send("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n").Close()});
  HTTPrequestType request;
  request.URL = server.Url("/dav/");
  request.QueryIndex = index;
  // Just the pointer is handed over, so the caller's list has to outlive RunQuery.
  request.CustomLines = custom;
  std::uint32_t code = 0;
  std::string text;
  TLineList body, headers;
  RunQuery(request, code, text, body, headers);
  server.Wait();
  return {server.Received(0), server.Port(), code};
}

// Guards the expected bodies themselves against a slip in editing. The four lines of kAllprop,
// with three bytes of line end each, make 42 + 30 + 18 + 16 = 106; "propname" is one letter longer
// than "allprop", hence 107.
TEST(QueryCatalogue, BodiesHaveTheirWireSizes) {
  EXPECT_EQ(kAllprop.size(), 106u);
  EXPECT_EQ(kPropname.size(), 107u);
  EXPECT_EQ(kAddressbookProperties.size(), 346u);
  EXPECT_EQ(kAddressbookQuery.size(), 239u);
}

// Index 10 has no row here. The indexes past it, up to the largest 16-bit value, fall back to a
// plain HEAD just as 0 does.
TEST(QueryCatalogue, EveryQuerySendsItsExactBytes) {
  struct Case {
    std::uint16_t index;
    std::string method;
    std::optional<std::string> header;
    std::string body;
  } cases[] = {
      {0, "HEAD", std::nullopt, ""},
      {1, "OPTIONS", std::nullopt, ""},
      {2, "PROPFIND", "Depth: 0", kAllprop},
      {3, "PROPFIND", "Depth: 1", kAllprop},
      {4, "PROPFIND", "Depth: infinity", kAllprop},
      {5, "PROPFIND", "Depth: 0", kPropname},
      {6, "PROPFIND", "Depth: 1", kPropname},
      {7, "PROPFIND", "Depth: infinity", kPropname},
      {8, "PROPFIND", "Depth: 0", kAddressbookProperties},
      {9, "REPORT", "Depth: 1", kAddressbookQuery},
      {11, "HEAD", std::nullopt, ""},
      {12, "HEAD", std::nullopt, ""},
      {65535, "HEAD", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const Sent sent = SendQuery(c.index, nullptr);
    EXPECT_EQ(sent.bytes, WireRequest(c.method, sent.port, "/dav/", c.header, c.body)) << "query " << c.index;
    EXPECT_EQ(sent.status, 200u) << "query " << c.index;
  }
}

TEST(QueryCatalogue, CustomQueryTakesMethodHeaderAndBodyFromItsLines) {
  struct Case {
    const char* what;
    std::optional<TLineList> lines;  // nullopt: CustomLines not set
    std::string method;
    std::optional<std::string> header;
    std::string body;
  } cases[] = {
      {"no list", std::nullopt, "HEAD", std::nullopt, ""},
      {"empty list", TLineList{}, "HEAD", std::nullopt, ""},
      {"one line is not used", TLineList{"DELETE"}, "HEAD", std::nullopt, ""},
      {"two lines give a body of CR LF LF", TLineList{"SEARCH", "Depth: 1"}, "SEARCH", "Depth: 1", "\r\n\n"},
      {"body lines each get LF, then CR LF LF", TLineList{"PROPFIND", "Depth: 0", "<?xml version=\"1.0\"?>", "<a/>"},
       "PROPFIND", "Depth: 0", "<?xml version=\"1.0\"?>\n<a/>\n\r\n\n"},
      {"method goes on the wire in upper case", TLineList{"propfind", "Depth: 1", "<x/>"}, "PROPFIND", "Depth: 1",
       "<x/>\n\r\n\n"},
      {"second line is a header line whatever it holds", TLineList{"REPORT", "<D:prop/>", "<y/>"}, "REPORT",
       "<D:prop/>", "<y/>\n\r\n\n"},
      {"lines are not trimmed", TLineList{"MKCOL", " Depth:  1 ", "  <z/>  "}, "MKCOL", " Depth:  1 ",
       "  <z/>  \n\r\n\n"},
  };
  for (const auto& c : cases) {
    // An unset optional becomes a null pointer, while an empty list is passed as a real list with
    // no lines; both must end in HEAD.
    const Sent sent = SendQuery(kQueryCustom, c.lines ? &*c.lines : nullptr);
    EXPECT_EQ(sent.bytes, WireRequest(c.method, sent.port, "/dav/", c.header, c.body)) << c.what;
  }
}

// A custom list that would be valid for the custom query is present here, yet query 1 still sends
// its own OPTIONS without header or body.
TEST(QueryCatalogue, CustomLinesAreReadOnlyForQueryTen) {
  const TLineList custom{"DELETE", "Depth: 1", "<x/>"};
  const Sent sent = SendQuery(1, &custom);
  EXPECT_EQ(sent.bytes, WireRequest("OPTIONS", sent.port, "/dav/", std::nullopt, ""));
}

// The upper-casing seen on the wire happens after the catalogue. This matters to Digest answers,
// whose hash changes with the case of the method.
TEST(QueryCatalogue, CustomMethodIsHeldInTheCaseTyped) {
  const TLineList custom{"propfind", "Depth: 1"};
  const TCatalogueQuery query = CatalogueQuery(kQueryCustom, &custom);
  EXPECT_EQ(query.Method, "propfind");
  EXPECT_EQ(query.HeaderLines, (TLineList{"Depth: 1"}));
  // With no body lines given, the closing CR LF line is still there; the LF added in sending makes
  // it the three-byte body expected above.
  EXPECT_EQ(query.BodyLines, (TLineList{"\r\n"}));
}

}  // namespace
}  // namespace halvorn
