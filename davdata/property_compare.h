#pragma once
// A server may store a card or an event in its own way: another order,
// other folds, parameter names in another case. Clients rely on the
// properties themselves, so "equal in properties" tolerates exactly those
// and names every property that was lost or changed.
#include <string>
#include <vector>

#include "davdata/content_lines.h"

namespace halvorn {

struct TPropertyCompare {
  // In words, each naming the property ("EMAIL;TYPE=work:a@example.org")
  // and the line it was on.
  std::vector<std::string> Lost;     // sent, and nothing of that group and name came back for it
  std::vector<std::string> Changed;  // sent, and came back with another value or other parameters
  std::vector<std::string> Added;    // came back without having been sent (a server's UID, REV, PRODID)
  bool Reordered = false;            // the same properties came back in another order
  bool Refolded = false;             // a property came back folded or broken into lines otherwise
  bool EqualInProperties() const { return Lost.empty() && Changed.empty(); }
};

// Compares properties as a multiset. Two properties are the same when group
// and name (in any case), parameters (in any order, "TYPE=a,b" as
// "TYPE=a;TYPE=b", TYPE's values in any case and order) and the value are.
// Properties of one group and name left over on both sides are paired in
// order as changed; the rest are lost or added.
TPropertyCompare CompareProperties(const std::vector<TContentLine>& sent, const std::vector<TContentLine>& got);

}  // namespace halvorn
