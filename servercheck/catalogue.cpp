// The battery's checks, in the order they run: WebDAV, then the walk and the
// address books' and calendars', the write checks last. docs/server-check.md
// lists the same ids; a test holds the two together.
#include <array>

#include "servercheck/server_check.h"

namespace halvorn {

namespace {

// Keeps the constant list of server checks, cuts their dotted ids into the family and group names
// by which checks are chosen and reported together, and sums up a run's results. No row stores its
// group, so the spelling of an id alone decides where its check belongs. Rows of one group must
// stand next to each other, because the list of groups is built by comparing neighbours. The
// naming functions undo each other in part: a group is cut from an id, and the family can be found
// again from that group. The summaries read the results handed to them and leave them unchanged.
constexpr auto kChecks = std::to_array<TCheckInfo>({
    {"webdav.options.dav-class", "OPTIONS on the URL", "RFC 4918 sections 10.1 and 18.1"},
    {"webdav.options.allow", "the same OPTIONS answer's Allow", "RFC 9110 section 10.2.1, RFC 4918 section 9.1"},
    {"webdav.options.server-wide", "OPTIONS *", "RFC 9110 section 9.3.7"},
    {"webdav.props.allprop-depth0", "PROPFIND Depth: 0 with <allprop/>", "RFC 4918 section 9.1"},
    {"webdav.props.propname-depth0", "PROPFIND Depth: 0 with <propname/>", "RFC 4918 section 9.1"},
    {"webdav.props.named-depth0", "PROPFIND Depth: 0 for the live properties and one that no server has",
     "RFC 4918 section 9.1"},
    {"webdav.props.allprop-depth1", "PROPFIND Depth: 1 with <allprop/>", "RFC 4918 section 9.1"},
    {"webdav.props.propname-depth1", "PROPFIND Depth: 1 with <propname/>", "RFC 4918 section 9.1"},
    {"webdav.props.named-depth1", "PROPFIND Depth: 1 for the live properties and one that no server has",
     "RFC 4918 section 9.1"},
    {"webdav.props.depth-infinity", "PROPFIND Depth: infinity for resourcetype, read up to 16 MiB",
     "RFC 4918 section 9.1"},
    {"webdav.live.resourcetype", "(the Depth: 1 answer for the live properties)", "RFC 4918 section 15.9"},
    {"webdav.live.getetag", "(the same answer) and GET of each file", "RFC 4918 section 15.6, RFC 9110 section 8.8.3"},
    {"webdav.live.getlastmodified", "(the same answer) and GET of each file",
     "RFC 4918 section 15.7, RFC 9110 section 5.6.7"},
    {"webdav.live.getcontentlength", "(the same answer) and GET of each file", "RFC 4918 section 15.4"},
    {"webdav.live.creationdate", "(the same answer)", "RFC 4918 section 15.1, RFC 3339 section 5.6"},
    {"webdav.multistatus.well-formed", "(every PROPFIND answer above)", "RFC 4918 sections 13 and 14.16"},
    {"webdav.multistatus.hrefs-inside", "(the Depth: 1 answers above)", "RFC 4918 section 9.1"},
    {"webdav.multistatus.href-once", "(the Depth: 1 answers above)", "RFC 4918 section 14.24"},
    {"webdav.get.head-agrees", "HEAD and GET of the first file", "RFC 9110 section 9.3.2"},
    {"webdav.get.validators", "(the GET above)", "RFC 9110 sections 8.8.2 and 8.8.3"},
    {"webdav.get.if-none-match", "GET with If-None-Match: the ETag", "RFC 9110 sections 13.1.2 and 15.4.5"},
    {"webdav.get.if-modified-since", "GET with If-Modified-Since: the Last-Modified",
     "RFC 9110 sections 13.1.3 and 15.4.5"},
    {"webdav.get.range", "GET with Range: bytes=0-0", "RFC 9110 sections 14.2 and 15.3.7"},
    {"webdav.report.unsupported", "REPORT Depth: 0 for a report no server has", "RFC 3253 section 3.6"},
    {"webdav.errors.propfind-not-xml", "PROPFIND Depth: 0 with a body that is not XML", "RFC 4918 section 8.2"},
    {"webdav.errors.missing-propfind", "PROPFIND Depth: 0 on a name the collection does not hold",
     "RFC 9110 section 15.5.5"},
    {"webdav.errors.missing-get", "GET of a name the collection does not hold", "RFC 9110 section 15.5.5"},
    {"discover.dns", "SRV and TXT lookups of the URL's host (none for an address or localhost)",
     "RFC 6764 section 3, RFC 2782"},
    {"discover.certificate", "a TLS handshake with each https origin the walk reaches", "RFC 9110 section 4.3.4"},
    {"discover.well-known", "PROPFIND Depth: 0 for current-user-principal on /.well-known/carddav and caldav",
     "RFC 6764 sections 5 and 6, RFC 5397 section 3"},
    {"discover.context-principal", "PROPFIND Depth: 0 for current-user-principal on the context path",
     "RFC 6764 section 6, RFC 5397 section 3"},
    {"discover.principal", "PROPFIND Depth: 0 for the home sets on each principal",
     "RFC 6352 section 7.1.1, RFC 4791 section 6.2.1"},
    {"discover.home-set", "PROPFIND Depth: 1 on each home set", "RFC 6352 section 6.1, RFC 4791 section 5.1"},
    {"discover.options", "OPTIONS on the principal, each home set and each collection",
     "RFC 4918 section 10.1, RFC 6352 section 6.1, RFC 4791 section 5.1"},
    {"carddav.access.current-user-privilege-set", "PROPFIND Depth: 0 on each address book, and its OPTIONS",
     "RFC 3744 sections 3 and 5.4"},
    {"carddav.reports.supported-report-set", "(the same PROPFIND)", "RFC 3253 section 3.1.5, RFC 6352 section 8"},
    {"carddav.reports.addressbook-multiget", "REPORT addressbook-multiget of up to 200 members' address data",
     "RFC 6352 section 8.7"},
    {"carddav.reports.addressbook-query", "REPORT addressbook-query for the UID of the first card read",
     "RFC 6352 section 8.6"},
    {"carddav.reports.sync-collection", "REPORT sync-collection Depth: 0 with no token", "RFC 6578 section 3.2"},
    {"carddav.props.getctag", "(the same PROPFIND), then PROPFIND Depth: 0 for getctag and sync-token again",
     "CalendarServer's ctag (caldav-ctag-02 section 4.1)"},
    {"carddav.props.sync-token", "(the two PROPFINDs)", "RFC 6578 sections 3.1 and 4"},
    {"carddav.props.supported-address-data", "(the first PROPFIND)", "RFC 6352 sections 5.1 and 6.2.2"},
    {"carddav.props.max-resource-size", "(the first PROPFIND)", "RFC 6352 section 6.2.3"},
    {"carddav.data.vcard", "(the multiget's address data), read as vCard", "RFC 6350, RFC 2426"},
    {"caldav.access.current-user-privilege-set", "PROPFIND Depth: 0 on each calendar, and its OPTIONS",
     "RFC 3744 sections 3 and 5.4"},
    {"caldav.reports.supported-report-set", "(the same PROPFIND)", "RFC 3253 section 3.1.5, RFC 4791 section 7"},
    {"caldav.reports.calendar-multiget", "REPORT calendar-multiget of up to 200 members' calendar data",
     "RFC 4791 section 7.9"},
    {"caldav.reports.calendar-query", "REPORT calendar-query for the UID of the first component read",
     "RFC 4791 section 7.8"},
    {"caldav.reports.sync-collection", "REPORT sync-collection Depth: 0 with no token", "RFC 6578 section 3.2"},
    {"caldav.props.getctag", "(the same PROPFIND), then PROPFIND Depth: 0 for getctag and sync-token again",
     "CalendarServer's ctag (caldav-ctag-02 section 4.1)"},
    {"caldav.props.sync-token", "(the two PROPFINDs)", "RFC 6578 sections 3.1 and 4"},
    {"caldav.props.supported-calendar-component-set", "(the first PROPFIND)", "RFC 4791 section 5.2.3"},
    {"caldav.props.max-resource-size", "(the first PROPFIND)", "RFC 4791 section 5.2.5"},
    {"caldav.props.calendar-timezone", "(the first PROPFIND), read as iCalendar", "RFC 4791 section 5.2.2"},
    {"caldav.data.icalendar", "(the multiget's calendar data), read as iCalendar", "RFC 5545, RFC 4791 section 4.1"},
    {"caldav.scheduling.schedule-inbox-url", "PROPFIND Depth: 0 on the principal, then on the inbox",
     "RFC 6638 section 2.2.1"},
    {"caldav.scheduling.schedule-outbox-url", "(the same PROPFIND), then PROPFIND Depth: 0 on the outbox",
     "RFC 6638 section 2.1.1"},
    {"caldav.scheduling.calendar-user-address-set", "(the same PROPFIND on the principal)", "RFC 6638 section 2.4.1"},
    {"caldav.delegation.calendar-proxy", "(the same PROPFIND): calendar-proxy-read-for and -write-for",
     "CalendarServer's delegation (caldav-proxy-02 section 5.3)"},
    {"webdav.basic.mkcol", "(with --write) MKCOL of a new collection in the scratch collection",
     "RFC 4918 section 9.3"},
    {"webdav.basic.mkcol-again", "(with --write) MKCOL of the same collection again", "RFC 4918 section 9.3.1"},
    {"webdav.basic.mkcol-body", "(with --write) MKCOL with a body of a type no server knows",
     "RFC 4918 sections 9.3 and 9.3.1"},
    {"webdav.basic.mkcol-no-parent", "(with --write) MKCOL in a collection that does not exist",
     "RFC 4918 section 9.3.1"},
    {"webdav.basic.put-get-text", "(with --write) PUT of a text with CR LF, then GET of it",
     "RFC 9110 sections 9.3.1 and 9.3.4, RFC 4918 section 9.7"},
    {"webdav.basic.put-get-binary", "(with --write) PUT of bytes with NUL, CR LF and 0xFF, then GET of them",
     "RFC 9110 sections 9.3.1 and 9.3.4, RFC 4918 section 9.7"},
    {"webdav.basic.put-get-empty", "(with --write) PUT of an empty body, then GET of it",
     "RFC 9110 sections 9.3.1 and 9.3.4, RFC 4918 section 9.7"},
    {"webdav.basic.put-get-large", "(with --write) PUT of 1 MiB, then GET of it",
     "RFC 9110 sections 9.3.1 and 9.3.4, RFC 4918 section 9.7"},
    {"webdav.basic.put-get-name", "(with --write) PUT to a name with a blank and an \"\xc3\xa9\", GET, and the listing",
     "RFC 9110 sections 9.3.1 and 9.3.4, RFC 3986 section 2.1"},
    {"webdav.basic.put-no-parent", "(with --write) PUT in a collection that does not exist", "RFC 4918 section 9.7.1"},
    {"webdav.basic.delete", "(with --write) DELETE of the text, then GET of it", "RFC 4918 section 9.6"},
    {"webdav.basic.delete-collection", "(with --write) DELETE of a collection with a member, then GET and PROPFIND",
     "RFC 4918 section 9.6"},
    {"webdav.basic.delete-missing", "(with --write) DELETE of a name the scratch collection does not hold",
     "RFC 4918 section 9.6"},
    {"webdav.basic.delete-fragment", "(with --write) DELETE of a URL with a fragment, sent without it, then GET",
     "RFC 9110 section 7.1, RFC 4918 section 9.6"},
    {"webdav.basic.unknown-method", "(with --write) a method no server has, on the scratch collection",
     "RFC 9110 sections 9.1, 15.5.6 and 15.6.2"},
    {"webdav.copy.resource", "(with --write) COPY of a resource to a new name, then GET of both",
     "RFC 4918 sections 9.8 and 9.8.5"},
    {"webdav.copy.collection", "(with --write) COPY of a tree without Depth, then GET of its members",
     "RFC 4918 sections 9.8.1 and 9.8.3"},
    {"webdav.copy.overwrite-true",
     "(with --write) COPY with Overwrite: T onto a resource that exists, then GET of both",
     "RFC 4918 sections 9.8.4, 9.8.5 and 10.6"},
    {"webdav.copy.overwrite-false",
     "(with --write) COPY with Overwrite: F onto a resource that exists, then GET of both",
     "RFC 4918 sections 9.8.5 and 10.6"},
    {"webdav.copy.missing-parent", "(with --write) COPY into a collection that does not exist",
     "RFC 4918 section 9.8.5"},
    {"webdav.copy.depth-zero", "(with --write) COPY of a tree with Depth: 0, then PROPFIND and GET of the copy",
     "RFC 4918 section 9.8.3"},
    {"webdav.copy.depth-infinity", "(with --write) COPY of a tree with Depth: infinity, then GET of its members",
     "RFC 4918 section 9.8.3"},
    {"webdav.copy.dead-properties", "(with --write) PROPPATCH of the source, COPY, then PROPFIND of the copy",
     "RFC 4918 sections 9.8.2 and 9.2"},
    {"webdav.copy.move-resource", "(with --write) MOVE of a resource to a new name, then GET of both",
     "RFC 4918 sections 9.9 and 9.9.4"},
    {"webdav.copy.move-collection", "(with --write) MOVE of a collection with a member, then GET and PROPFIND",
     "RFC 4918 sections 9.9.2 and 9.9.4"},
    {"webdav.copy.move-overwrite-true",
     "(with --write) MOVE with Overwrite: T onto a resource that exists, then GET of both",
     "RFC 4918 sections 9.9.3, 9.9.4 and 10.6"},
    {"webdav.copy.move-overwrite-false",
     "(with --write) MOVE with Overwrite: F onto a resource that exists, then GET of both",
     "RFC 4918 sections 9.9.4 and 10.6"},
    {"webdav.proppatch.set", "(with --write) PROPPATCH set in two namespaces, then PROPFIND of them",
     "RFC 4918 sections 9.2 and 9.2.1"},
    {"webdav.proppatch.null-namespace", "(with --write) PROPPATCH set of a property with xmlns=\"\", then PROPFIND",
     "RFC 4918 sections 9.2 and 9.2.1"},
    {"webdav.proppatch.markup",
     "(with --write) PROPPATCH set of a value with elements and &lt; &amp; &gt;, then PROPFIND",
     "RFC 4918 sections 9.2 and 9.2.1"},
    {"webdav.proppatch.non-bmp", "(with --write) PROPPATCH set of a value with U+1F600 and U+1D11E, then PROPFIND",
     "RFC 4918 sections 9.2 and 9.2.1"},
    {"webdav.proppatch.replace", "(with --write) PROPPATCH set of the first property again, then PROPFIND",
     "RFC 4918 sections 9.2 and 9.2.1"},
    {"webdav.proppatch.remove", "(with --write) PROPPATCH remove of the two properties, then PROPFIND",
     "RFC 4918 sections 9.2 and 9.2.1"},
    {"webdav.proppatch.atomic", "(with --write) PROPPATCH of a dead property beside DAV:getetag, then PROPFIND",
     "RFC 4918 sections 9.2 and 9.2.1"},
    {"webdav.locks.exclusive",
     "(with --write) (DAV class 2) LOCK of a resource, exclusive, Depth: 0, Timeout: Second-60",
     "RFC 4918 sections 9.10 and 10.5"},
    {"webdav.locks.conflict", "(with --write) (DAV class 2) a second exclusive LOCK of the locked resource",
     "RFC 4918 section 9.10.5"},
    {"webdav.locks.discovery",
     "(with --write) (DAV class 2) PROPFIND Depth: 0 for lockdiscovery of the locked resource",
     "RFC 4918 section 15.8"},
    {"webdav.locks.refresh", "(with --write) (DAV class 2) LOCK with If: (<token>), Timeout: Second-60 and no body",
     "RFC 4918 section 9.10.2"},
    {"webdav.locks.put-without-token", "(with --write) (DAV class 2) PUT of the locked resource without the token",
     "RFC 4918 sections 7 and 11.3"},
    {"webdav.locks.delete-without-token",
     "(with --write) (DAV class 2) DELETE of the locked resource without the token", "RFC 4918 sections 7 and 11.3"},
    {"webdav.locks.proppatch-without-token",
     "(with --write) (DAV class 2) PROPPATCH of the locked resource without the token", "RFC 4918 sections 7 and 11.3"},
    {"webdav.locks.put-with-token", "(with --write) (DAV class 2) PUT with If: (<token>), then GET",
     "RFC 4918 sections 7.5 and 10.4"},
    {"webdav.locks.proppatch-with-token", "(with --write) (DAV class 2) PROPPATCH with If: <URL> (<token>)",
     "RFC 4918 sections 7.5 and 10.4"},
    {"webdav.locks.unlock", "(with --write) (DAV class 2) UNLOCK with Lock-Token: <token>, then PUT without it",
     "RFC 4918 section 9.11"},
    {"webdav.locks.delete-with-token", "(with --write) (DAV class 2) LOCK again, DELETE with If: <URL> (<token>), GET",
     "RFC 4918 sections 7.5 and 10.4"},
    {"webdav.locks.shared", "(with --write) (DAV class 2) two shared LOCKs of one resource",
     "RFC 4918 sections 6.2 and 9.10.5"},
    {"webdav.locks.shared-conflict", "(with --write) (DAV class 2) an exclusive LOCK of the resource with shared locks",
     "RFC 4918 section 9.10.5"},
    {"webdav.locks.collection",
     "(with --write) (DAV class 2) LOCK Depth: infinity of a collection, PUT of a member and a new one without and "
     "with "
     "the token",
     "RFC 4918 sections 7.4 and 9.10.3"},
    {"webdav.locks.unmapped", "(with --write) (DAV class 2) LOCK of a URL that names no resource",
     "RFC 4918 sections 7.3 and 9.10.4"},
    {"webdav.conditional.if-none-match-new", "(with --write) PUT with If-None-Match: * of a new name",
     "RFC 9110 sections 13.1.2 and 15.5.13"},
    {"webdav.conditional.if-none-match-existing", "(with --write) the same PUT again, then GET",
     "RFC 9110 sections 13.1.2 and 15.5.13"},
    {"webdav.conditional.if-match-current", "(with --write) PUT with If-Match: the ETag GET gives, then GET",
     "RFC 9110 sections 13.1.1 and 15.5.13"},
    {"webdav.conditional.etag-changes", "(with --write) GET before and after the body changed",
     "RFC 9110 section 8.8.3"},
    {"webdav.conditional.if-match-stale", "(with --write) PUT with If-Match: the ETag before the change, then GET",
     "RFC 9110 sections 13.1.1 and 15.5.13"},
    {"carddav.write.collection",
     "(with --write) PROPFIND of a free name under the address-book home set, extended MKCOL of an address book "
     "there, PROPFIND of its resourcetype",
     "RFC 5689 section 3, RFC 6352 section 6.3.1"},
    {"carddav.write.put-vcard3", "(with --write) PUT of a vCard 3.0 with If-None-Match: *, GET when no ETag comes",
     "RFC 9110 sections 9.3.4 and 13.1.2"},
    {"carddav.write.put-vcard4", "(with --write) PUT of a vCard 4.0 with If-None-Match: *, GET when no ETag comes",
     "RFC 9110 sections 9.3.4 and 13.1.2"},
    {"carddav.write.put-existing", "(with --write) the same PUT with If-None-Match: * again",
     "RFC 9110 section 13.1.2"},
    {"carddav.write.get-back", "(with --write) GET of each card, compared property by property",
     "RFC 6352 section 6.3.2, RFC 6350 sections 3.2 and 3.3"},
    {"carddav.write.stale-if-match", "(with --write) PUT of the vCard 3.0 with If-Match: an ETag it does not have",
     "RFC 9110 section 13.1.1"},
    {"carddav.write.query-match", "(with --write) addressbook-query for FN containing the cards' name",
     "RFC 6352 sections 8.6 and 10.5.4"},
    {"carddav.write.query-no-match", "(with --write) addressbook-query for FN containing a text no card holds",
     "RFC 6352 sections 8.6 and 10.5.4"},
    {"carddav.write.delete", "(with --write) DELETE of the vCard 3.0 with If-Match, then GET of it",
     "RFC 4918 section 9.6"},
    {"carddav.write.sync-collection",
     "(with --write) sync-collection with an empty token, with that token after the PUT, and with the next after "
     "the DELETE",
     "RFC 6578 sections 3.2 and 3.5"},
    {"carddav.write.getctag", "(with --write) PROPFIND of getctag before the writes and after each one",
     "CalendarServer getctag (caldav-ctag-03 section 4.1)"},
    {"caldav.write.collection",
     "(with --write) PROPFIND of a free name under the calendar home set, MKCALENDAR for VEVENT and VTODO there, "
     "PROPFIND of its resourcetype",
     "RFC 4791 section 5.3.1"},
    {"caldav.write.put-event", "(with --write) PUT of an event on 2001-03-05 with If-None-Match: *",
     "RFC 9110 sections 9.3.4 and 13.1.2"},
    {"caldav.write.put-recurring", "(with --write) PUT of an event daily from 2001-03-12, 3 times",
     "RFC 9110 sections 9.3.4 and 13.1.2"},
    {"caldav.write.put-todo", "(with --write) PUT of a to-do due 2001-03-20", "RFC 9110 sections 9.3.4 and 13.1.2"},
    {"caldav.write.unsupported-component",
     "(with --write) PUT of a component the calendar's supported-calendar-component-set does not list",
     "RFC 4791 section 5.3.2.1"},
    {"caldav.write.query-in-range",
     "(with --write) calendar-query for VEVENTs in the event's hour, and in the hour of the recurring event's second "
     "instance",
     "RFC 4791 sections 7.8 and 9.9"},
    {"caldav.write.query-out-of-range", "(with --write) calendar-query for VEVENTs in January 1990",
     "RFC 4791 sections 7.8 and 9.9"},
    {"caldav.write.multiget", "(with --write) calendar-multiget of every object made", "RFC 4791 section 7.9"},
    {"caldav.write.delete", "(with --write) DELETE of the event with If-Match, then GET of it", "RFC 4918 section 9.6"},
    {"caldav.write.sync-collection",
     "(with --write) sync-collection with an empty token, with that token after the PUT, and with the next after "
     "the DELETE",
     "RFC 6578 sections 3.2 and 3.5"},
    {"caldav.write.getctag", "(with --write) PROPFIND of getctag before the writes and after each one",
     "CalendarServer getctag (caldav-ctag-03 section 4.1)"},
});

}  // namespace

// The span borrows the constant table, which lives as long as the program, so callers may keep it
// and nobody frees it. ReportGroup and SkippedWithoutDav walk it to report a whole group at once,
// and their results then come in table order. The "(with --write)" in a row is wording for the
// reader: ReadyToWrite decides from the request whether writes run, so adding or dropping these
// words changes no behaviour.
std::span<const TCheckInfo> CheckCatalogue() { return kChecks; }

// Takes what stands before the first dot: "carddav.write.delete" gives "carddav". When there is no
// dot, find returns npos and substr then takes the whole text, so a bare "discover" comes back as
// it is and an empty id stays empty. The result is a copy and does not depend on the id's storage.
std::string CheckFamily(std::string_view id) { return std::string(id.substr(0, id.find('.'))); }

// Gives the name under which a user picks checks and ReportGroup gathers them. A webdav id yields
// its middle part alone, an id of another family yields family and middle part, and a two-part id
// outside webdav yields just its family: "webdav.get.range" gives "get", "carddav.props.getctag"
// gives "carddav.props", "discover.dns" gives "discover". Changing an id's first or middle part
// therefore changes which requests select the check.
std::string CheckGroup(std::string_view id) {
  const std::size_t first = id.find('.');
  // Without a first dot, first + 1 would wrap round to 0 and start the search again at the front,
  // so npos is passed on instead. An id that ends right after its first dot is no problem: a
  // search starting at the end of the text finds nothing and gives npos.
  const std::size_t second = first == std::string_view::npos ? first : id.find('.', first + 1);
  // An id with no dot names no group and gets the empty string. The return has to come before the
  // cuts below, which take first to be a real position.
  if (first == std::string_view::npos) return {};
  // The family is needed for both kinds of id below: it is the whole group name for the walk's
  // two-part ids and the prefix for three-part ids outside webdav.
  const std::string family(id.substr(0, first));
  // The walk's steps are one group of two-part ids.
  if (second == std::string_view::npos) return family == "webdav" ? std::string() : family;
  // The length leaves out both dots. In "webdav.get.range" the dots are at 6 and 10, so the cut
  // starts at 7 and takes 10 - 6 - 1 = 3 characters: "get". Anything after the second dot, further
  // dots included, plays no part in the group.
  const std::string group(id.substr(first + 1, second - first - 1));
  // The prefix keeps groups apart that share a middle part: "props" occurs under webdav, carddav
  // and caldav, and gives "props", "carddav.props" and "caldav.props". Without it, choosing or
  // skipping one of them would take in the checks of the other two. GroupFamily relies on webdav
  // being the family that is left out here, so the two must change together.
  return family == "webdav" ? group : family + "." + group;
}

// Finds the family again from a group name as CheckGroup forms it. GroupSelected uses this so that
// naming a family selects each of its groups: with "webdav" requested, the group "locks" leads
// back to "webdav" and its checks run.
std::string GroupFamily(std::string_view group) {
  const std::size_t dot = group.find('.');
  // A dotted group carries its family in front, so the part before the dot is the answer:
  // "caldav.scheduling" gives "caldav".
  if (dot != std::string_view::npos) return std::string(group.substr(0, dot));
  // CheckGroup leaves a three-part id's family out for webdav alone, so of the groups it forms
  // from the table, one without a dot is either the walk's "discover" or a webdav group such as
  // "get" or "copy". A new family with two-part ids would form an undotted group too and would
  // need a case of its own here, or its checks would be counted as webdav's.
  return group == "discover" ? "discover" : "webdav";
}

// Lists each group once, in the order the table first reaches it, without sorting or a set. That
// works because the rows of a group are adjacent. A check added away from its group would make the
// group's name appear a second time.
std::vector<std::string> CheckGroups() {
  std::vector<std::string> groups;
  for (const TCheckInfo& check : kChecks) {
    // Not const, so that the name can be moved into the list below instead of copied.
    std::string group = CheckGroup(check.Id);
    // Comparing with the last name kept is enough while groups are contiguous: the three
    // "webdav.options" rows all give "options", the first is added and the next two match it. The
    // empty test must come first, since back() on an empty vector is undefined.
    if (groups.empty() || groups.back() != group) groups.push_back(std::move(group));
  }
  return groups;
}

// Raises the one counter that belongs to the level. CountVerdicts calls it once per result, so
// after a pass the four counters add up to the number of results, provided they started at zero
// and each level is one of those listed.
void TCheckCounts::Add(TVerdictLevel level) {
  // There is no default branch: a level without a case would be counted nowhere, and compilers
  // that check switches over enumerations can then point out the missing case. A new level needs
  // both a counter and a case.
  switch (level) {
    case TVerdictLevel::Ok:
      // The bare name is this object's counter, while the qualified name in the case label is the
      // level. The same pairing holds in the branches below.
      ++Ok;
      break;
    // A warning has a counter of its own and is not taken as a failure: MostLikelyCause passes
    // over it.
    case TVerdictLevel::Warning:
      ++Warning;
      break;
    // This is the level MostLikelyCause searches for. When this counter comes out at zero, that
    // function finds no failed check in the same results and turns to the run's own failure.
    case TVerdictLevel::Failure:
      ++Failure;
      break;
    // Checks that could not be judged still arrive as results. Without --write on a WebDAV URL,
    // for instance, ReadyToWrite reports each check of a write group at this level, so they raise
    // this counter instead of vanishing from the sum.
    case TVerdictLevel::NotApplicable:
      ++NotApplicable;
      break;
  }
}

// Counts results, not catalogue rows: a check reported for two targets adds two, and a check never
// reported adds nothing. After a cancel ReportExchanges records no more results, so the sum can
// fall short of the number of checks chosen.
TCheckCounts CountVerdicts(const std::vector<TCheckResult>& results) {
  TCheckCounts counts;
  // The level alone matters here; the verdict's text, its rule and the recorded exchanges are left
  // unread.
  for (const TCheckResult& r : results) counts.Add(r.Verdict.Level);
  return counts;
}

// Picks one sentence to explain a bad run, in a fixed order of preference: the first failed check,
// then the failure that stopped the run, then nothing. A run that was cancelled after a check had
// failed is therefore explained by the check and not by the cancel.
std::string MostLikelyCause(const TServerCheckResult& result) {
  // Results stand in the order they were reported, since ReportExchanges appends each at the end.
  // The first failure is taken because later checks often build on what earlier ones asked, so
  // their failures may merely follow from it. Sorting the results beforehand would change which
  // cause is named.
  for (const TCheckResult& r : result.Results)
    if (r.Verdict.Level == TVerdictLevel::Failure) return r.Id + " on " + r.Target + ": " + r.Verdict.Line() + ".";
  // This is the failure of the run as a whole, separate from a check's verdict; TCheckRun sets it
  // when a request or the walk was cancelled. The sentence adds the full stop itself, so a Text
  // that already ends in one would show two.
  if (result.Failure.Failed()) return "the run stopped: " + result.Failure.Text + ".";
  // Empty means that no check failed and nothing stopped the run. Warnings and checks that did not
  // apply may still be among the results, so an empty text does not say that each check came out
  // Ok.
  return {};
}

}  // namespace halvorn
