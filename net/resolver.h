#pragma once
// Address lookups for a TCP connection through c-ares, which reads
// /etc/hosts and resolv.conf itself. Unlike getaddrinfo, the lookup is
// bounded by the exchange's deadline and ends at once when the cancel signal
// is raised.
#include <sys/socket.h>

#include <string>
#include <vector>

#include "net/cancel.h"
#include "net/deadline.h"

namespace halvorn {

struct TResolvedAddress {
  int Family = AF_UNSPEC;
  sockaddr_storage Address{};
  socklen_t Length = 0;
};

struct TResolveOutcome {
  std::vector<TResolvedAddress> Addresses;  // IPv4 first, then IPv6
  // 0, or kErrHostNotFound, kErrTimedOut (the deadline passed), kErrCancelled.
  int Error = 0;
};

// The addresses of host (a name or an address literal) with port filled in.
TResolveOutcome ResolveAddresses(const std::string& host, const std::string& port, TDeadline deadline,
                                 const TCancelSignal* cancel);

}  // namespace halvorn
