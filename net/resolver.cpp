/*
 * Finds the addresses of a host for a TCP connection. An address literal is answered at once; a
 * name goes to a c-ares channel made for this one call. The calling thread then drives that
 * channel with poll until the callback marks the lookup done, the deadline passes or the cancel
 * signal rises. The callback collects the addresses, and the caller gets either those or an error
 * code.
 */
#include "net/resolver.h"

#include <ares.h>
#include <netdb.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "net/blocksocket.h"

namespace halvorn {

namespace {

struct TLookup {
  bool done = false;
  int status = ARES_SUCCESS;
  TResolveOutcome outcome;
};

// Ends the wait in ResolveAddresses whatever the status; addresses are collected only on success.
void OnAddresses(void* arg, int status, int /*timeouts*/, ares_addrinfo* result) {
  auto& lookup = *static_cast<TLookup*>(arg);
  lookup.done = true;
  lookup.status = status;
  if (status == ARES_SUCCESS && result) {
    for (const ares_addrinfo_node* node = result->nodes; node; node = node->ai_next) {
      // An address larger than sockaddr_storage would overrun the copy below, so it is passed
      // over.
      if (node->ai_addrlen > sizeof(sockaddr_storage)) continue;
      TResolvedAddress address;
      address.Family = node->ai_family;
      std::memcpy(&address.Address, node->ai_addr, node->ai_addrlen);
      address.Length = node->ai_addrlen;
      lookup.outcome.Addresses.push_back(address);
    }
    // IPv4 moves to the front and each family keeps its own order: v6a, v4a, v6b, v4b becomes v4a,
    // v4b, v6a, v6b.
    std::stable_partition(lookup.outcome.Addresses.begin(), lookup.outcome.Addresses.end(),
                          [](const TResolvedAddress& a) { return a.Family == AF_INET; });
  }
  // The callback owns the result and must free it; the addresses were copied out above.
  if (result) ares_freeaddrinfo(result);
}

struct TChannel {
  ares_channel channel = nullptr;
  ~TChannel() {
    if (channel) ares_destroy(channel);
  }
};

// Milliseconds until c-ares wants to act on its own (a retry, a time-out).
int AresWait(ares_channel channel) {
  timeval tv{};
  const timeval* wait = ares_timeout(channel, nullptr, &tv);
  // With no upper limit passed in, null means that c-ares has no timer running.
  if (!wait) return -1;
  // Rounded up, 1500 µs to 2 ms, so that poll does not wake just before the timer is due.
  return static_cast<int>(wait->tv_sec * 1000 + (wait->tv_usec + 999) / 1000);
}

// An address written as such (127.0.0.1, ::1) needs no lookup: c-ares would
// send it to the DNS server as a name. getaddrinfo with AI_NUMERICHOST never
// leaves the process.
std::optional<TResolveOutcome> LiteralAddress(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  // The usual outcome for a real name: not a literal, so the caller goes on to c-ares.
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return std::nullopt;
  TResolveOutcome outcome;
  for (const addrinfo* node = found; node; node = node->ai_next) {
    if (node->ai_addrlen > sizeof(sockaddr_storage)) continue;
    TResolvedAddress address;
    address.Family = node->ai_family;
    std::memcpy(&address.Address, node->ai_addr, node->ai_addrlen);
    address.Length = node->ai_addrlen;
    outcome.Addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  if (outcome.Addresses.empty()) return std::nullopt;
  return outcome;
}

}  // namespace

TResolveOutcome ResolveAddresses(const std::string& host, const std::string& port, TDeadline deadline,
                                 const TCancelSignal* cancel) {
  if (std::optional<TResolveOutcome> literal = LiteralAddress(host, port)) return std::move(*literal);
  static std::once_flag init;
  std::call_once(init, [] { ares_library_init(ARES_LIB_INIT_ALL); });
  TResolveOutcome failed;
  // The error for each failure below except a cancel or a time-out, so a resolver that cannot
  // start is reported as host not found too.
  failed.Error = kErrHostNotFound;
  TChannel channel;
  if (ares_init(&channel.channel) != ARES_SUCCESS) return failed;

  TLookup lookup;
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = ARES_AI_NUMERICSERV;
  // May call back before it returns, for instance for a name found in /etc/hosts; the loop is then
  // skipped.
  ares_getaddrinfo(channel.channel, host.c_str(), port.c_str(), &hints, &OnAddresses, &lookup);

  while (!lookup.done) {
    const bool cancelled = cancel && cancel->Raised();
    if (cancelled || Passed(deadline)) {
      ares_cancel(channel.channel);  // calls back with ARES_ECANCELLED
      // When the signal is up and the deadline has passed as well, the cancel wins.
      failed.Error = cancelled ? kErrCancelled : kErrTimedOut;
      return failed;
    }
    ares_socket_t socks[ARES_GETSOCK_MAXNUM];
    const int bits = ares_getsock(channel.channel, socks, ARES_GETSOCK_MAXNUM);
    std::vector<pollfd> fds;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short events = 0;
      if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
      if (events) fds.push_back({socks[i], events, 0});
    }
    const std::size_t own = fds.size();
    // Only wakes poll; it lies past own, so the loop over c-ares's sockets skips it, and the next
    // round tests the signal.
    if (cancel && cancel->Fd() >= 0) fds.push_back({cancel->Fd(), POLLIN, 0});
    const int rc = ::poll(fds.data(), fds.size(), WaitWithin(deadline, AresWait(channel.channel)));
    if (rc < 0 && errno != EINTR) return failed;
    bool acted = false;
    for (std::size_t i = 0; rc > 0 && i < own; ++i) {
      if (fds[i].revents == 0) continue;
      const bool readable = fds[i].revents & (POLLIN | POLLERR | POLLHUP);
      const bool writable = fds[i].revents & POLLOUT;
      ares_process_fd(channel.channel, readable ? fds[i].fd : ARES_SOCKET_BAD, writable ? fds[i].fd : ARES_SOCKET_BAD);
      acted = true;
    }
    // Reached after a time-out, an interrupted poll or a wake by the cancel descriptor alone.
    // Without this call c-ares would not notice that its own timers ran out.
    if (!acted) ares_process_fd(channel.channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // its own time-outs
  }
  // A lookup that succeeds without one usable address counts as host not found.
  if (lookup.status != ARES_SUCCESS || lookup.outcome.Addresses.empty()) return failed;
  return std::move(lookup.outcome);
}

}  // namespace halvorn
