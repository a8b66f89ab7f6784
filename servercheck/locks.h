#pragma once
// Locks as the lock checks and the cleanup read them: the activelocks of a
// lockdiscovery property, the body of a LOCK answer, the lockinfo sent.
#include <string>
#include <string_view>
#include <vector>

#include "discovery/multistatus_reader.h"

namespace halvorn::checks {

struct TActiveLock {
  std::string Token;    // the locktoken's href, trimmed
  std::string Root;     // the lockroot's href, trimmed; empty when the server names none
  std::string Scope;    // "exclusive" or "shared"; empty when neither is named
  std::string Depth;    // "0", "1" or "infinity" as sent, trimmed
  std::string Timeout;  // "Second-60" as sent, trimmed
};

// The activelocks of a lockdiscovery property, in order.
std::vector<TActiveLock> ActiveLocks(const TDavProperty& lockdiscovery);

// The lockdiscovery of each response of a 207 body, by its href as sent.
struct TLockListing {
  struct TEntry {
    std::string Href;
    bool Listed = false;  // the response gave lockdiscovery with a 2xx status
    bool Collection = false;
    std::vector<TActiveLock> Locks;
  };
  std::vector<TEntry> Entries;
  std::string Problem;  // why the body cannot be read; empty when it can
};
TLockListing ReadLockListing(std::string_view body);

// A LOCK answer's body, a DAV:prop holding lockdiscovery: its activelocks,
// or why it holds none that can be read.
struct TLockAnswer {
  std::vector<TActiveLock> Locks;
  std::string Problem;
};
TLockAnswer ReadLockAnswer(std::string_view body);

// The lockinfo of a write lock of that scope ("exclusive" or "shared").
std::string LockInfoBody(std::string_view scope);

// A token that can go into a Lock-Token or If header as it is: visible
// ASCII without "<" and ">", so that no server's token can add a line.
bool SendableToken(std::string_view token);
// The token of a Coded-URL ("<urn:uuid:...>"), trimmed; empty when the
// value is none or its token is not sendable.
std::string CodedUrlToken(std::string_view value);

}  // namespace halvorn::checks
