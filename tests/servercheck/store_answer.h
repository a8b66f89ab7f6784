#pragma once
// What the in-memory stores behind the write checks' sender share: an
// answer refused once the run's cancel signal is raised, a bare status, and
// the parent of a path.
#include <cstdint>
#include <string>

#include "net/cancel.h"
#include "query/query.h"

namespace halvorn::testing {

// A new answer, or a cancelled one when the run's cancel signal is raised:
// then the request counts as never sent.
inline bool StartAnswer(const TQueryOptions& o, TQueryResult& a) {
  if (o.Cancel != nullptr && o.Cancel->Raised()) {
    a.Failure = {TFailureKind::Cancelled, "cancelled"};
    return false;
  }
  a.Answered = true;
  return true;
}

inline TQueryResult& SetStatus(TQueryResult& a, std::uint32_t code) {
  a.StatusCode = code;
  a.HeaderLines = {"HTTP/1.1 " + std::to_string(code) + " X", "Content-Length: 0"};
  return a;
}

inline std::string ParentPath(std::string path) {
  if (path.ends_with('/')) path.pop_back();
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace halvorn::testing
