#include "discovery/multistatus.h"

#include <gtest/gtest.h>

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
  const TPropfindProperty* type = book.Found(QName(kDavNs, "resourcetype"));
  ASSERT_NE(type, nullptr);
  EXPECT_TRUE(type->Contains(QName(kCardDavNs, "addressbook")));
  EXPECT_TRUE(type->Contains(QName(kDavNs, "collection")));
  ASSERT_NE(book.Found(QName(kDavNs, "displayname")), nullptr);
  EXPECT_EQ(book.Found(QName(kDavNs, "displayname"))->Text, "My & book");
  EXPECT_TRUE(book.Found(QName(kDavNs, "supported-report-set"))->Contains(QName(kDavNs, "sync-collection")));
  const TPropfindProperty* data = book.Found(QName(kCardDavNs, "supported-address-data"));
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->Elements.size(), 1u);
  EXPECT_EQ(data->Elements[0].Attribute("version"), "3.0");
  // Given with 404: not found.
  EXPECT_EQ(book.Found(QName(kCalendarServerNs, "getctag")), nullptr);
}

TEST(Multistatus, CollectsHrefsWithinAProperty) {
  const TPropfindResult m = ReadMultistatus(
      "<d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:response><d:href>/p/</d:href>"
      "<d:propstat><d:prop><c:calendar-home-set><d:href> /cal/a/ "
      "</d:href><d:href>/cal/b/</d:href></c:calendar-home-set>"
      "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>");
  ASSERT_EQ(m.Responses.size(), 1u);
  const TPropfindProperty* home = m.Responses[0].Found(QName(kCalDavNs, "calendar-home-set"));
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->Hrefs, (std::vector<std::string>{"/cal/a/", "/cal/b/"}));
}

TEST(Multistatus, SaysWhyABodyCannotBeRead) {
  EXPECT_NE(ReadMultistatus("<multistatus xmlns=\"DAV:\"><response>").Error, "");
  EXPECT_NE(ReadMultistatus("").Error, "");
  EXPECT_TRUE(ReadMultistatus("<html><body>not found</body></html>").Responses.empty());
}

}  // namespace
}  // namespace halvorn
