#pragma once
// The whole tree of a writable share as a map, read before and after a
// write run to show that nothing was lost, nothing was left and no lock
// stayed.
#include <map>
#include <string>

#include "base/text.h"
#include "query/query.h"

namespace halvorn::integration {

// One request to a share as HTTP/1.1, outside any check.
TQueryResult ShareRequest(const std::string& method, const std::string& url, TLineList lines = {},
                          std::string body = {});

// Every resource below root by its decoded path (a final "/" for a
// collection), with "collection" or its body's SHA-256 and " locked" after
// it while a lock is on it, and each dead property as "path name" with its
// text. Files another test of the shares writes ("written-...") are left
// out: they come and go.
std::map<std::string, std::string> Snapshot(const std::string& root);

// Expects no scratch collection and no lock in the tree.
void ExpectNoScratchAndNoLock(const std::map<std::string, std::string>& tree);

}  // namespace halvorn::integration
