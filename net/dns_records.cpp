// SRV and TXT lookups with c-ares, driven by poll() so that the wait is
// bounded by the caller's time-out and ends when the cancel signal rises.
#include "net/dns_records.h"

#include <ares.h>
#include <arpa/nameser.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace halvorn {

namespace {

using Clock = std::chrono::steady_clock;

// ares_library_init is not thread-safe, so call_once keeps the first channels made here on several
// threads from running it side by side.
void InitLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

// One c-ares channel for one lookup.
class TChannel {
 public:
  // Never throws on a c-ares failure: the status is kept, and Prepare turns it into words before
  // the channel is used.
  TChannel(int timeoutMs) {
    InitLibraryOnce();
    ares_options options{};
    // Zero or a negative time-out becomes 1 ms, the same floor that Ask gives its deadline.
    options.timeout = std::max(1, timeoutMs);
    // The single try gets the whole time-out. Ask's own deadline ends the lookup at about the same
    // moment, so a second try would have no time left.
    options.tries = 1;
    options.flags = ARES_FLAG_NOSEARCH;
    status_ = ares_init_options(&channel_, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_FLAGS);
  }
  ~TChannel() {
    // A failed ares_init_options leaves no channel to destroy.
    if (status_ == ARES_SUCCESS) ares_destroy(channel_);
  }
  TChannel(const TChannel&) = delete;
  TChannel& operator=(const TChannel&) = delete;

  // Empty when the channel is usable and asks server (when given).
  std::string Prepare(const std::string& server) {
    if (status_ != ARES_SUCCESS) return std::string("the DNS resolver could not start: ") + ares_strerror(status_);
    if (server.empty()) return {};
    // Replaces the servers read from the system's configuration. The text is only parsed here;
    // nothing is sent, so a server that does not answer shows up later as a time-out.
    const int status = ares_set_servers_ports_csv(channel_, server.c_str());
    if (status != ARES_SUCCESS) return "'" + server + "' is not a DNS server address (HOST:PORT with an IP address)";
    return {};
  }
  ares_channel Get() { return channel_; }

 private:
  ares_channel channel_ = nullptr;
  int status_ = ARES_ENOTINITIALIZED;
};

// What OnReply leaves for Ask. It belongs to the lookup function and so outlives the channel that
// Ask makes, which holds a pointer to it until the query ends.
struct TPending {
  bool done = false;
  int status = ARES_SUCCESS;
  std::string reply;
};

// c-ares calls this once per query, also for a failed or cancelled one, and that ends the loop in
// Ask. The buffer is c-ares's own and goes after the call, so the bytes are copied.
void OnReply(void* arg, int status, int /*timeouts*/, unsigned char* abuf, int alen) {
  auto* pending = static_cast<TPending*>(arg);
  pending->done = true;
  pending->status = status;
  if (status == ARES_SUCCESS && abuf != nullptr && alen > 0) pending->reply.assign(reinterpret_cast<char*>(abuf), alen);
}

// Runs one query to its end; the reply bytes in pending, or Error set.
TDnsAnswer Ask(const std::string& name, int type, const TDnsSettings& settings, TPending& pending) {
  // Taken before the channel is made, so that the set-up counts towards both the deadline and
  // Milliseconds.
  const auto start = Clock::now();
  TDnsAnswer answer;
  TChannel channel(settings.TimeoutMs);
  if (std::string error = channel.Prepare(settings.Server); !error.empty()) {
    answer.Failure = {TFailureKind::ConnectFailed, std::move(error)};
    return answer;
  }
  // The callback may run inside this call, for instance when the name cannot be encoded; the loop
  // below is then skipped.
  ares_query(channel.Get(), name.c_str(), ns_c_in, type, OnReply, &pending);
  const auto deadline = start + std::chrono::milliseconds(std::max(1, settings.TimeoutMs));
  bool cancelled = false;
  bool late = false;
  while (!pending.done) {
    if (settings.Cancel != nullptr && settings.Cancel->Raised()) {
      cancelled = true;
      ares_cancel(channel.Get());
      break;
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      late = true;
      ares_cancel(channel.Get());
      break;
    }
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    const int bits = ares_getsock(channel.Get(), sockets, ARES_GETSOCK_MAXNUM);
    std::vector<pollfd> fds;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short events = 0;
      if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
      if (events != 0) fds.push_back({sockets[i], events, 0});
    }
    // The entries before this index are c-ares's sockets. The cancel descriptor goes after them
    // only to wake poll; the test at the top of the loop then sees the signal.
    const std::size_t ours = fds.size();
    if (settings.Cancel != nullptr) fds.push_back({settings.Cancel->Fd(), POLLIN, 0});
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
    timeval most{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
    timeval wait{};
    // Gives the shorter of the time left and c-ares's own next time-out, so poll never sleeps past
    // the deadline by more than the rounding.
    const timeval* next = ares_timeout(channel.Get(), &most, &wait);
    // Rounded up to whole milliseconds: 400 µs gives (400 + 999) / 1000 = 1. Rounding down would
    // give 0 and make the loop spin through the last fraction.
    const int ms = static_cast<int>(next->tv_sec * 1000 + (next->tv_usec + 999) / 1000);
    const int ready = ::poll(fds.data(), fds.size(), ms);
    // A poll broken off by a signal is handled like one that timed out: c-ares looks at its
    // timers, then cancel and deadline are tested again.
    if (ready <= 0) {
      ares_process_fd(channel.Get(), ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // time-outs and retries
      continue;
    }
    for (std::size_t i = 0; i < ours; ++i) {
      // An error or hang-up counts as readable so that c-ares reads the socket and learns of it;
      // otherwise poll would return at once, again and again.
      const bool readable = (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
      const bool writable = (fds[i].revents & POLLOUT) != 0;
      if (readable || writable)
        ares_process_fd(channel.Get(), readable ? fds[i].fd : ARES_SOCKET_BAD, writable ? fds[i].fd : ARES_SOCKET_BAD);
    }
  }
  answer.Milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const std::string late_words = "no answer from the DNS server within " + std::to_string(settings.TimeoutMs) + " ms";
  // The flags come before the status because ares_cancel has already run OnReply with
  // ARES_ECANCELLED, which would otherwise be reported as ConnectFailed.
  if (cancelled) {
    answer.Failure = {TFailureKind::Cancelled, "cancelled"};
  } else if (late || pending.status == ARES_ETIMEOUT) {
    answer.Failure = {TFailureKind::TimedOut, late_words};
  } else if (pending.status != ARES_SUCCESS && pending.status != ARES_ENODATA && pending.status != ARES_ENOTFOUND) {
    answer.Failure = {TFailureKind::ConnectFailed, std::string("DNS lookup failed: ") + ares_strerror(pending.status)};
  }  // ENODATA, ENOTFOUND: answered, the name has no such records
  return answer;
}

const unsigned char* Bytes(const std::string& reply) { return reinterpret_cast<const unsigned char*>(reply.data()); }

}  // namespace

TDnsAnswer LookupSrv(const std::string& name, const TDnsSettings& settings) {
  TPending pending;
  TDnsAnswer answer = Ask(name, ns_t_srv, settings, pending);
  // An answered query without reply bytes is a name without records: the caller gets an empty list
  // and no failure.
  if (!answer.Answered() || pending.reply.empty()) return answer;
  ares_srv_reply* list = nullptr;
  const int status = ares_parse_srv_reply(Bytes(pending.reply), static_cast<int>(pending.reply.size()), &list);
  if (status != ARES_SUCCESS && status != ARES_ENODATA) {
    answer.Failure = {TFailureKind::BadResponse, std::string("unreadable SRV answer: ") + ares_strerror(status)};
    return answer;
  }
  for (const ares_srv_reply* r = list; r != nullptr; r = r->next) {
    std::string target = r->host != nullptr ? r->host : "";
    // "dav.example.org." becomes "dav.example.org"; a lone "." becomes an empty target.
    if (!target.empty() && target.back() == '.') target.pop_back();
    answer.Srv.push_back({r->priority, r->weight, r->port, std::move(target)});
  }
  if (list != nullptr) ares_free_data(list);
  // Priority/weight pairs 10/5, 10/60, 0/1 come out as 0/1, 10/60, 10/5. Records equal in both
  // keep the order of the reply.
  std::stable_sort(answer.Srv.begin(), answer.Srv.end(), [](const TSrvRecord& a, const TSrvRecord& b) {
    return a.Priority != b.Priority ? a.Priority < b.Priority : a.Weight > b.Weight;
  });
  return answer;
}

TDnsAnswer LookupTxt(const std::string& name, const TDnsSettings& settings) {
  TPending pending;
  TDnsAnswer answer = Ask(name, ns_t_txt, settings, pending);
  if (!answer.Answered() || pending.reply.empty()) return answer;
  ares_txt_ext* list = nullptr;
  const int status = ares_parse_txt_reply_ext(Bytes(pending.reply), static_cast<int>(pending.reply.size()), &list);
  if (status != ARES_SUCCESS && status != ARES_ENODATA) {
    answer.Failure = {TFailureKind::BadResponse, std::string("unreadable TXT answer: ") + ares_strerror(status)};
    return answer;
  }
  for (const ares_txt_ext* r = list; r != nullptr; r = r->next) {
    // Built from the length, since a TXT string may hold zero bytes.
    const std::string text(reinterpret_cast<const char*>(r->txt), r->length);
    // c-ares gives one node per string and marks the first of each record. Nodes "a" (start), "b",
    // "c" (start) become "ab" and "c". The test for an empty list keeps back() from being called
    // on nothing.
    if (r->record_start || answer.Txt.empty())
      answer.Txt.push_back(text);
    else
      answer.Txt.back() += text;
  }
  if (list != nullptr) ares_free_data(list);
  return answer;
}

std::string CheckDnsServer(const std::string& server) {
  // Text without a colon cannot name a port, so it is refused here although c-ares would take a
  // bare IP address.
  if (server.empty() || server.find(':') == std::string::npos)
    return "'" + server + "' is not a DNS server address (HOST:PORT with an IP address)";
  // The channel serves only to parse the text; no query is sent, so the 1000 ms are never waited.
  TChannel channel(1000);
  return channel.Prepare(server);
}

}  // namespace halvorn
