/*
 * Feeds small WebDAV bodies to the multistatus readers and checks what comes out. ReadMultistatus
 * gives one href and a flat list of properties per response, ReadMultistatusModel keeps hrefs,
 * propstats and values apart, and StreamMultistatus hands responses to a callback instead of
 * collecting them. PropfindResponse turns a response of the second form into the first. Bodies are
 * written out in place or built on a shared head, and the tests share no changing state.
 */
#include "discovery/multistatus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvorn {
namespace {

// Radicale's form: the default namespace is DAV:, CardDAV under a prefix,
// two propstats with different statuses.
constexpr char kListing[] =
    "<?xml version='1.0' encoding='utf-8'?>\n"
    "<multistatus xmlns=\"DAV:\" xmlns:CR=\"urn:ietf:params:xml:ns:carddav\">"
    "<response><href>/u/</href><propstat><prop><resourcetype><principal /><collection /></resourcetype></prop>"
    "<status>HTTP/1.1 200 OK</status></propstat></response>"
    "<response><href>/u/book/</href><propstat><prop><resourcetype><CR:addressbook /><collection /></resourcetype>"
    "<displayname>My &amp; book</displayname>"
    "<supported-report-set><supported-report><report><sync-collection "
    "/></report></supported-report></supported-report-set>"
    "<CR:supported-address-data><CR:address-data-type content-type=\"text/vcard\" "
    "version=\"3.0\"/></CR:supported-address-data>"
    "</prop><status>HTTP/1.1 200 OK</status></propstat>"
    "<propstat><prop><getctag xmlns=\"http://calendarserver.org/ns/\"/></prop><status>HTTP/1.1 404 Not "
    "Found</status></propstat>"
    "</response></multistatus>";

TEST(Multistatus, ReadsResponsesPropertiesAndStatusesWhateverThePrefix) {
  const TPropfindResult m = ReadMultistatus(kListing);
  ASSERT_EQ(m.Error, "");
  ASSERT_EQ(m.Responses.size(), 2u);
  EXPECT_EQ(m.Responses[0].Href, "/u/");
  const TPropfindResponse& book = m.Responses[1];
  EXPECT_EQ(book.Href, "/u/book/");
  // Found looks a property up by namespace and local name, so prefixed and unprefixed elements are
  // asked for in the same way. It gives null when there is no match, hence the check before the
  // pointer is used.
  const TPropfindProperty* type = book.Found(QName(kDavNs, "resourcetype"));
  ASSERT_NE(type, nullptr);
  EXPECT_TRUE(type->Contains(QName(kCardDavNs, "addressbook")));
  EXPECT_TRUE(type->Contains(QName(kDavNs, "collection")));
  ASSERT_NE(book.Found(QName(kDavNs, "displayname")), nullptr);
  EXPECT_EQ(book.Found(QName(kDavNs, "displayname"))->Text, "My & book");
  // Contains looks below the direct children: sync-collection sits inside report, which sits
  // inside supported-report.
  EXPECT_TRUE(book.Found(QName(kDavNs, "supported-report-set"))->Contains(QName(kDavNs, "sync-collection")));
  const TPropfindProperty* data = book.Found(QName(kCardDavNs, "supported-address-data"));
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->Elements.size(), 1u);
  EXPECT_EQ(data->Elements[0].Attribute("version"), "3.0");
  // Given with 404: not found.
  EXPECT_EQ(book.Found(QName(kCalendarServerNs, "getctag")), nullptr);
}

// The response's own href /p/ must stay out of the property's list, which keeps the order of the
// body and loses the blanks around /cal/a/.
TEST(Multistatus, CollectsHrefsWithinAProperty) {
  const TPropfindResult m = ReadMultistatus(
      "<d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:response><d:href>/p/</d:href>"
      "<d:propstat><d:prop><c:calendar-home-set><d:href> /cal/a/ "
      "</d:href><d:href>/cal/b/</d:href></c:calendar-home-set>"
      "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>");
  ASSERT_EQ(m.Responses.size(), 1u);
  const TPropfindProperty* home = m.Responses[0].Found(QName(kCalDavNs, "calendar-home-set"));
  ASSERT_NE(home, nullptr);
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(home->Hrefs, (std::vector<std::string>{"/cal/a/", "/cal/b/"}));
}

// A body cut short and an empty one must give an error. The HTML page is well-formed XML, so for
// it the check is that no responses come out.
TEST(Multistatus, SaysWhyABodyCannotBeRead) {
  EXPECT_NE(ReadMultistatus("<multistatus xmlns=\"DAV:\"><response>").Error, "");
  EXPECT_NE(ReadMultistatus("").Error, "");
  EXPECT_TRUE(ReadMultistatus("<html><body>not found</body></html>").Responses.empty());
}

// Binds the prefix D and leaves the root element open, so a body built on it has to close
// multistatus itself unless it is meant to be broken.
constexpr char kHead[] = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">";

// One response whose one propstat holds the properties given.
std::string WithProperties(const std::string& properties, const std::string& status = "HTTP/1.1 200 OK") {
  // The properties go in as raw XML: they can use the prefix D and must declare any other
  // themselves.
  return std::string(kHead) + "<D:response><D:href>/a/</D:href><D:propstat><D:prop>" + properties +
         "</D:prop><D:status>" + status + "</D:status></D:propstat></D:response></D:multistatus>";
}

std::vector<std::string> Values(const TMultistatus& m) {
  std::vector<std::string> values;
  for (const TDavResponse& r : m.Responses)
    for (const TDavPropstat& p : r.Propstats)
      for (const TDavProperty& property : p.Properties) values.push_back(property.Value);
  return values;
}

// A property's value as the window's tree shows it: the text, trimmed of
// XML whitespace only; or the elements within as compact XML with the
// server's prefixes, runs of text that are only whitespace left out, and
// CDATA sections, references and entities written out in escaped form.
TEST(Multistatus, PropertyValuesShowAsTheServerWroteThem) {
  // Namespace declarations are left out of the shown XML, while other attributes stay. A blank in
  // a CDATA section is kept inside an element, where a plain run of blanks leaves the element
  // empty. Tab, line feed and carriage return in an attribute stay references, because a parser
  // would turn the bare characters into spaces. A comment splits text into runs, so a blank
  // standing after one is a run of its own and is dropped.
  const struct {
    const char* name;
    std::string properties;
    std::vector<std::string> values;
  } cases[] = {
      {"prefixes, default namespaces, attributes",
       "<x:p xmlns:x=\"urn:x\" xmlns:y=\"urn:y\"><y:c y:a=\"1\" b=\"2\" xml:lang=\"en\"/><c xmlns=\"urn:z\"><d/></c>"
       "</x:p><p xmlns=\"urn:q\">v</p>",
       {"<y:c y:a=\"1\" b=\"2\" xml:lang=\"en\"/><c><d/></c>", "v"}},
      {"CDATA",
       "<D:n>  <![CDATA[ <b>&x ]]>  </D:n><D:p><D:a>  <![CDATA[x<y]]>  </D:a><D:b><![CDATA[ ]]></D:b>"
       "<D:c>  </D:c><D:e></D:e></D:p>",
       {"<b>&x", "<D:a>x&lt;y</D:a><D:b> </D:b><D:c/><D:e/>"}},
      {"references",
       "<D:n>a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos; &#65;&#x42;</D:n>"
       "<D:p><D:a t=\"&#9;x&#10;y&#13;z &quot;q&quot; &lt;&amp;&gt;\">&gt; &quot;&apos;</D:a></D:p>",
       {"a & b <c> \"d\" 'e' AB", "<D:a t=\"&#9;x&#10;y&#13;z &quot;q&quot; &lt;&amp;&gt;\">&gt; &quot;'</D:a>"}},
      {"whitespace",
       "<D:n>\n\t  two  words \r\n</D:n><D:nb>\xc2\xa0x\xc2\xa0</D:nb>"
       "<D:p>\n  <D:a>\n  x  \n</D:a>\n  <D:b/>\n</D:p>",
       {"two  words", "\xc2\xa0x\xc2\xa0", "<D:a>\n  x  \n</D:a><D:b/>"}},
      {"comments and instructions",
       "<D:n>a<!-- c -->b<?pi x?>c</D:n><D:p><D:a>x<!--c--> </D:a><D:b> <!--c-->y</D:b></D:p>",
       {"abc", "<D:a>x</D:a><D:b>y</D:b>"}},
      {"text beside elements", "<D:p>before<D:a>x</D:a>after</D:p>", {"<D:a>x</D:a>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TMultistatus m = ReadMultistatusModel(WithProperties(c.properties));
    EXPECT_EQ(m.Error, "");
    EXPECT_EQ(Values(m), c.values);
  }
}

TEST(Multistatus, ResponsesCarryTheirHrefsStatusesAndCounts) {
  const TMultistatus m = ReadMultistatusModel(
      std::string(kHead) +
      "<D:response><D:href>/a/</D:href><D:href> /b/ </D:href><D:status>HTTP/1.1 423 Locked</D:status></D:response>"
      "<D:x><D:response><D:href>/in-unknown/</D:href></D:response></D:x>"
      "<D:response><D:foo><D:href>/not-its/</D:href></D:foo><D:href>/c/</D:href>"
      "<D:propstat><D:status>HTTP/1.1 404 Not Found</D:status><D:prop><D:getetag/></D:prop></D:propstat>"
      "<D:propstat><D:prop><D:displayname>C</D:displayname></D:prop><D:status>HTTP/1.1 200 OK</D:status>"
      "</D:propstat></D:response></D:multistatus>");
  ASSERT_EQ(m.Error, "");
  EXPECT_TRUE(m.IsMultistatus());
  ASSERT_EQ(m.Responses.size(), 3u);
  EXPECT_EQ(m.Responses[0].Hrefs, (std::vector<std::string>{"/a/", "/b/"}));
  EXPECT_EQ(m.Responses[0].Status, "HTTP/1.1 423 Locked");
  EXPECT_EQ(m.Responses[1].Hrefs, std::vector<std::string>{"/in-unknown/"});
  EXPECT_EQ(m.Responses[2].Hrefs, std::vector<std::string>{"/c/"});
  // Counts /a/, /b/, /in-unknown/ and /c/: a response inside an unknown element is read, but an
  // href inside an unknown element of a response is not its own. The 423 belongs to a response, so
  // the one failed propstat is the 404.
  EXPECT_EQ(m.HrefCount, 4u);
  EXPECT_EQ(m.FailedPropstats, 1u);
  // A propstat's status holds for every property in it, wherever it stands.
  const TPropfindResponse c = PropfindResponse(m.Responses[2]);
  EXPECT_EQ(c.Found(QName(kDavNs, "getetag")), nullptr);
  ASSERT_NE(c.Found(QName(kDavNs, "displayname")), nullptr);
  // The property is still listed, with status 404: it is Found that passes over it, not the reader
  // that drops it.
  EXPECT_EQ(ReadMultistatus(WithProperties("<D:getetag/>", "HTTP/1.1 404 Not Found")).Responses[0].Properties[0].Status,
            404);
}

TEST(Multistatus, ReadsResponsesOnlyWithinAMultistatus) {
  const TMultistatus m =
      ReadMultistatusModel("<html xmlns:D=\"DAV:\"><D:response><D:href>/a/</D:href></D:response></html>");
  EXPECT_EQ(m.Error, "");
  // The unprefixed html has no namespace, so its name starts with the bare separator. Being
  // well-formed, the page is no error; IsMultistatus is what tells it apart.
  EXPECT_EQ(m.Root, "|html");
  EXPECT_FALSE(m.IsMultistatus());
  EXPECT_TRUE(m.Responses.empty());
  EXPECT_TRUE(
      ReadMultistatus("<html xmlns:D=\"DAV:\"><D:response><D:href>/a/</D:href></D:response></html>").Responses.empty());
}

// Each response is handed over as soon as it is read; the taker can end the
// reading, and what was read of a response the body breaks off in comes too.
TEST(Multistatus, StreamsResponsesAndStopsWhenAsked) {
  std::string body = kHead;
  for (int i = 0; i < 5; ++i) body += "<D:response><D:href>/" + std::to_string(i) + "</D:href></D:response>";
  body += "</D:multistatus>";
  std::vector<std::string> taken;
  const TMultistatus stopped = StreamMultistatus(body, [&taken](TDavResponse&& r) {
    taken.push_back(r.Hrefs.at(0));
    // The first call returns true with one href taken, the second false with two, so /2 to /4 are
    // never handed over.
    return taken.size() < 2;
  });
  EXPECT_TRUE(stopped.Stopped);
  EXPECT_EQ(stopped.Problem, TReadProblem::None);
  EXPECT_TRUE(stopped.Responses.empty());
  EXPECT_EQ(taken, (std::vector<std::string>{"/0", "/1"}));

  // The first 120 characters end just after the angle bracket that opens displayname's closing
  // tag, so the href is complete while its propstat and response are still open.
  const TMultistatus cut = ReadMultistatusModel(WithProperties("<D:displayname>x</D:displayname>").substr(0, 120));
  EXPECT_EQ(cut.Problem, TReadProblem::NotWellFormed);
  ASSERT_EQ(cut.Responses.size(), 1u);
  EXPECT_EQ(cut.Responses[0].Hrefs, std::vector<std::string>{"/a/"});
}

// Each piece is looked at for binary bytes as it comes: the place named is
// the byte's place in the whole body.
TEST(Multistatus, ABinaryByteFarIntoTheBodyIsNamedWhereItIs) {
  std::string body = kHead;
  while (body.size() < 300000) body += "<D:response><D:href>/h/</D:href></D:response>";
  // The head is 51 bytes and each response 45, so 6666 responses bring the body to 300021, the
  // offset the message has to name. Responses read before that byte are kept.
  const std::size_t at = body.size();
  body += std::string("\x02</D:multistatus>");
  const TMultistatus m = ReadMultistatusModel(body);
  EXPECT_EQ(m.Problem, TReadProblem::Unreadable);
  EXPECT_EQ(m.Error, "unreadable: byte " + std::to_string(at) + " is a control byte (02): binary data, not XML");
  EXPECT_FALSE(m.Responses.empty());
}

// QName joins namespace and name with a |, and the split for display has to fall at the last one:
// urn:a|b|c gives urn:a|b and c. A name without a separator comes back unchanged.
TEST(Multistatus, NamesReadAsPeopleWriteThem) {
  const std::pair<std::string, std::string> cases[] = {
      {QName(kDavNs, "getetag"), "{DAV:}getetag"},
      {QName(kCalDavNs, "calendar-data"), "{urn:ietf:params:xml:ns:caldav}calendar-data"},
      {QName("", "plain"), "plain"},          // the null namespace
      {QName("urn:a|b", "c"), "{urn:a|b}c"},  // a namespace with the separator in it
      {"local", "local"},
  };
  for (const auto& [qname, shown] : cases) EXPECT_EQ(ClarkName(qname), shown) << qname;
}

}  // namespace
}  // namespace halvorn
