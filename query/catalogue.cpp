// The query catalogue: eleven queries with their method, Depth line and body.
#include <array>
#include <span>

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

constexpr std::string_view kPropnameBody[] = {
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n",
    "<D:propfind xmlns:D=\"DAV:\">\r\n",
    "  <D:propname />\r\n",
    "</D:propfind>\r\n",
};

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

constexpr std::string_view kAddressbookQueryBody[] = {
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n",
    "<C:addressbook-query xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\">\r\n",
    "  <D:prop>\r\n",
    "    <C:address-data content-type=\"text/vcard\" version=\"3.0\" />\r\n",
    "  </D:prop>\r\n",
    "</C:addressbook-query>\r\n",
};

struct Entry {
  std::string_view method;
  std::string_view header;  // empty: none
  std::span<const std::string_view> body;  // empty: none
};

// Queries 0 to 9; query 10 is the custom query.
const std::array<Entry, 10> kCatalogue = {{
    {"HEAD", "", {}},
    {"OPTIONS", "", {}},
    {"PROPFIND", "Depth: 0", kAllpropBody},
    {"PROPFIND", "Depth: 1", kAllpropBody},
    {"PROPFIND", "Depth: infinity", kAllpropBody},
    {"PROPFIND", "Depth: 0", kPropnameBody},
    {"PROPFIND", "Depth: 1", kPropnameBody},
    {"PROPFIND", "Depth: infinity", kPropnameBody},
    {"PROPFIND", "Depth: 0", kAddressbookPropertiesBody},
    {"REPORT", "Depth: 1", kAddressbookQueryBody},
}};

}  // namespace

TCatalogueQuery CatalogueQuery(std::uint16_t queryIndex, const TLineList* customLines) {
  TCatalogueQuery query;
  if (queryIndex == kQueryCustom && customLines != nullptr && customLines->size() >= 2) {
    query.Method = (*customLines)[0];
    query.HeaderLines.push_back((*customLines)[1]);
    query.BodyLines.assign(customLines->begin() + 2, customLines->end());
    query.BodyLines.emplace_back("\r\n");
    return query;
  }
  const Entry& entry = queryIndex < kCatalogue.size() ? kCatalogue[queryIndex] : kCatalogue[kQueryHead];
  query.Method = entry.method;
  if (!entry.header.empty()) query.HeaderLines.emplace_back(entry.header);
  query.BodyLines.assign(entry.body.begin(), entry.body.end());
  return query;
}

}  // namespace halvorn
