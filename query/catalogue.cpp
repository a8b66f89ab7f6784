// The query catalogue: eleven queries with their method, Depth line and body.
#include "query/catalogue.h"

#include <array>

#include "query/query.h"

namespace halvorn {

namespace {

// Every body line carries its own CR LF.
constexpr std::string_view kAllpropBody[] = {
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n",
    "<D:propfind xmlns:D=\"DAV:\">\r\n",
    "  <D:allprop />\r\n",
    "</D:propfind>\r\n",
};

// Three catalogue entries share this body and differ only in their Depth line, so an edit here
// changes all three queries. It asks for the names of the properties without their values.
constexpr std::string_view kPropnameBody[] = {
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n",
    "<D:propfind xmlns:D=\"DAV:\">\r\n",
    "  <D:propname />\r\n",
    "</D:propfind>\r\n",
};

// Unlike allprop, this names each wanted property. The prefix D stands for the DAV: namespace and
// C for the CardDAV one, so a property under the wrong prefix would be a different property.
constexpr std::string_view kAddressbookPropertiesBody[] = {
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n",
    "<D:propfind xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\">\r\n",
    "  <D:prop>\r\n",
    "    <C:addressbook-description />\r\n",
    "    <C:supported-address-data />\r\n",
    "    <C:addressbook-home-set />\r\n",
    "    <C:principal-address />\r\n",
    "    <C:max-resource-size />\r\n",
    "    <D:principal-URL />\r\n",
    "  </D:prop>\r\n",
    "</D:propfind>\r\n",
};

// Asks for the card contents inside the report's own answer, so no further request per card is
// needed.
constexpr std::string_view kAddressbookQueryBody[] = {
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n",
    "<C:addressbook-query xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\">\r\n",
    "  <D:prop>\r\n",
    "    <C:address-data content-type=\"text/vcard\" version=\"3.0\" />\r\n",
    "  </D:prop>\r\n",
    "</C:addressbook-query>\r\n",
};

// Queries 0 to 9 and the custom query, 10.
const std::array<TCatalogueEntry, 11> kCatalogue = {{
    {"head", "HEAD [HTTP/S]", "HEAD", "", {}},
    {"options", "OPTIONS [HTTP/S]", "OPTIONS", "", {}},
    {"allprop-0", "PROPFIND - allprop, Depth 0 [WebDAV]", "PROPFIND", "Depth: 0", kAllpropBody},
    {"allprop-1", "PROPFIND - allprop, Depth 1 [WebDAV]", "PROPFIND", "Depth: 1", kAllpropBody},
    {"allprop-infinity", "PROPFIND - allprop, Depth Infinity [WebDAV]", "PROPFIND", "Depth: infinity", kAllpropBody},
    {"propname-0", "PROPFIND - propname, Depth 0 [WebDAV]", "PROPFIND", "Depth: 0", kPropnameBody},
    {"propname-1", "PROPFIND - propname, Depth 1 [WebDAV]", "PROPFIND", "Depth: 1", kPropnameBody},
    {"propname-infinity", "PROPFIND - propname, Depth Infinity [WebDAV]", "PROPFIND", "Depth: infinity", kPropnameBody},
    {"addressbook", "PROPFIND - Addressbook Properties [CardDAV]", "PROPFIND", "Depth: 0", kAddressbookPropertiesBody},
    {"vcards", "REPORT - Download ALL vCard Data [CardDAV]", "REPORT", "Depth: 1", kAddressbookQueryBody},
    {"custom", "Custom Query...", "", "", {}},
}};

// Any number from 10 up falls back to query 0, so the custom entry with its empty method is never
// handed out here: 9 gives vcards, 10 and 11 give head.
const TCatalogueEntry& BuiltIn(std::uint16_t queryIndex) {
  return queryIndex < kQueryCustom ? kCatalogue[queryIndex] : kCatalogue[kQueryHead];
}

}  // namespace

TCatalogueQuery CatalogueQuery(std::uint16_t queryIndex, const TLineList* customLines) {
  TCatalogueQuery query;
  // The size check guards the two fixed positions read below. A list holding only "GET" fails it
  // and ends up as HEAD through BuiltIn.
  if (queryIndex == kQueryCustom && customLines != nullptr && customLines->size() >= 2) {
    query.Method = (*customLines)[0];
    query.HeaderLines.push_back((*customLines)[1]);
    query.BodyLines.assign(customLines->begin() + 2, customLines->end());
    // Even a list of just a method and a header line gets this line, so a custom query's body is
    // never empty.
    query.BodyLines.emplace_back("\r\n");
    return query;
  }
  const TCatalogueEntry& entry = BuiltIn(queryIndex);
  query.Method = entry.Method;
  // HEAD and OPTIONS have no header text; without this test they would carry one blank header
  // line.
  if (!entry.Header.empty()) query.HeaderLines.emplace_back(entry.Header);
  query.BodyLines.assign(entry.Body.begin(), entry.Body.end());
  return query;
}

std::span<const TCatalogueEntry> Catalogue() { return kCatalogue; }

// The match is exact and case-sensitive. The position in the table is the query's number, so
// entries must stay in step with kQueryHead and kQueryCustom; "custom" gives 10.
std::optional<std::uint16_t> CatalogueIndex(std::string_view name) {
  for (std::uint16_t i = 0; i < kCatalogue.size(); ++i) {
    if (kCatalogue[i].Name == name) return i;
  }
  return std::nullopt;
}

}  // namespace halvorn
