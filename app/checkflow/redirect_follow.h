#pragma once
// Following a redirect by hand, one hop per press: where a 3xx answer's
// Location points, read against the URL that was asked, and the request
// that goes there. Only requests that change nothing on the server are sent
// again, and credentials stay with the origin they were given for.
#include <cstdint>
#include <optional>
#include <string>

#include "query/request.h"

namespace halvorn {

struct TRedirectHop {
  std::optional<TRequest> Request;  // the next hop; none when the answer offers none to follow
  bool KeepCredentials = false;     // the same origin: the check's login may go with it
  std::string Refusal;              // why a redirect is not followed, in words; empty when it is or there is none
};

// The hop a 3xx answer (status and head lines) to sent offers: 301, 302,
// 303, 307 and 308 with a Location, for GET, HEAD, OPTIONS and PROPFIND.
TRedirectHop NextRedirectHop(const TRequest& sent, std::uint32_t status, const TLineList& head);

}  // namespace halvorn
