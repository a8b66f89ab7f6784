#pragma once
// The checks on address books and calendars: the discovery walk, reported
// as the discover group, then the read checks on each collection it finds
// (or on the URL, when it is one). They send safe methods only.
#include <cstddef>
#include <string>
#include <string_view>

#include "discovery/multistatus.h"
#include "servercheck/dav_collections.h"

namespace halvorn::checks {

class TCheckRun;
struct TFetch;

// A PROPFIND body for these properties, with the prefixes D (DAV:), C
// (CardDAV), CAL (CalDAV) and CS (CalendarServer) bound.
std::string DavPropfindBody(std::string_view props);

// Members whose data the read checks ask for and read, per collection.
inline constexpr std::size_t kDavDataLimit = 200;
// Collections of each kind the read checks run on: each costs some seven
// requests, and users with more are rare; the rest are counted.
inline constexpr std::size_t kDavCollectionLimit = 50;

// The walk and the read checks, when the URL's DAV header or what the walk
// finds names address books or calendars, or the groups name them; what
// was found, for the write groups after them.
TDavCollections DavReadChecks(TCheckRun& run);

// The response of a Depth: 0 answer for the URL itself (the only one, when
// its href names another); none when the answer cannot be read.
const TPropfindResponse* SelfResponse(const TFetch& f, const std::string& url);

// The read checks of one collection, from its PROPFIND for the properties
// the checks read (props), which filled c.
void CollectionReadChecks(TCheckRun& run, const TDavCollection& c, const TFetch& props);
// The principal's scheduling and delegation properties, for the calendars found.
void SchedulingChecks(TCheckRun& run, const TDavCollections& found, bool autoSchedule);

// Why the text is no vCard (RFC 6350, or 2426 for 3.0) or no iCalendar
// object (RFC 5545), with the line; empty when it reads.
std::string VCardProblem(std::string_view text);
std::string ICalendarProblem(std::string_view text);
// The UID of the card or of the calendar object's first component; empty when none.
std::string UidOf(std::string_view text);
// The name of a calendar object's first component other than a VTIMEZONE ("VEVENT").
std::string FirstComponent(std::string_view text);

}  // namespace halvorn::checks
