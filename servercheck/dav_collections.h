#pragma once
// What the run found of a user's address books and calendars: the home sets
// of each kind, and each collection with the properties the read checks
// fetched, so that the groups after them (the write checks among them) work
// on the same collections without asking again.
#include <string>
#include <vector>

#include "discovery/discovery.h"
#include "discovery/multistatus_reader.h"

namespace halvorn::checks {

struct TDavCollection {
  TCollectionKind Kind = TCollectionKind::AddressBook;
  std::string Url;  // as the home set's listing named it, resolved
  std::string DisplayName;
  std::string Dav;    // the DAV header of its OPTIONS answer
  std::string Allow;  // the Allow header of the same answer
  // DAV:current-user-privilege-set as QName gives each privilege
  // ("DAV:|write-content"); PrivilegesRead is false when it could not be
  // read, and then Privileges says nothing.
  std::vector<std::string> Privileges;
  bool PrivilegesRead = false;
  // DAV:supported-report-set, each report as QName gives it
  // ("urn:ietf:params:xml:ns:caldav|calendar-query").
  std::vector<std::string> Reports;
  std::string CTag;       // CS:getctag; empty when not given
  std::string SyncToken;  // DAV:sync-token; empty when not given
  std::string MaxResourceSize;
  // supported-address-data ("text/vcard 4.0") or
  // supported-calendar-component-set ("VEVENT"), as the server wrote them.
  std::vector<std::string> DataTypes;
  std::string CalendarTimezone;  // the VTIMEZONE text; empty when not given

  // The privileges were read and grant writing its members (DAV:write,
  // DAV:write-content, DAV:bind or DAV:all; RFC 3744 sections 3.3 to 3.12).
  bool Writable() const;
};

struct TDavCollections {
  // The URL itself is an address book or a calendar: it is checked alone,
  // without the walk, and is the one collection.
  bool Given = false;
  std::vector<std::string> Principals;  // the principals the walk read
  std::vector<std::string> AddressBookHomes;
  std::vector<std::string> CalendarHomes;
  std::vector<TDavCollection> Collections;  // in the order the walk found them

  std::vector<const TDavCollection*> OfKind(TCollectionKind kind) const {
    std::vector<const TDavCollection*> found;
    for (const TDavCollection& c : Collections)
      if (c.Kind == kind) found.push_back(&c);
    return found;
  }
};

inline bool TDavCollection::Writable() const {
  if (!PrivilegesRead) return false;
  for (const std::string& p : Privileges)
    if (p == QName(kDavNs, "write") || p == QName(kDavNs, "write-content") || p == QName(kDavNs, "bind") ||
        p == QName(kDavNs, "all"))
      return true;
  return false;
}

}  // namespace halvorn::checks
