#include "net/blocksocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstring>

#include <algorithm>
#include <exception>
#include <vector>

#include "net/body_room.h"
#include "net/error_text.h"
#include "net/pages_ahead.h"

namespace halvorn {

namespace {

// Also the piece size that stands in when SendMaxChunk is 0, both for sends through the plug-in
// and in RecvBytesInto.
constexpr std::size_t kReadSize = 65536;

// Owns getaddrinfo's list. The pointers that Resolve returns lead into it, so it must outlive
// them.
struct AddrInfoList {
  addrinfo* head = nullptr;
  ~AddrInfoList() {
    if (head) freeaddrinfo(head);
  }
};

// Resolves host and port; IPv4 addresses come first.
std::vector<const addrinfo*> Resolve(AddrInfoList& list, const std::string& host, const std::string& port, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = flags;
  std::vector<const addrinfo*> out;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list.head) != 0) return out;
  for (const addrinfo* a = list.head; a; a = a->ai_next) out.push_back(a);
  // Stable, so the resolver's own order of preference survives within each family.
  std::stable_partition(out.begin(), out.end(), [](const addrinfo* a) { return a->ai_family == AF_INET; });
  return out;
}

}  // namespace

// A base plug-in is there from the start, so the other methods can use ssl_ without testing it for
// null.
TTCPBlockSocket::TTCPBlockSocket() : ssl_(std::make_unique<TCustomSSL>(*this)) {}

TTCPBlockSocket::~TTCPBlockSocket() { CloseSocket(); }

// A null plug-in is ignored, which keeps ssl_ set. A real one destroys its predecessor, so a
// reference taken from SSL() earlier must not be used afterwards.
void TTCPBlockSocket::SetSSL(std::unique_ptr<TCustomSSL> plugin) {
  if (plugin) ssl_ = std::move(plugin);
}

TCustomSSL& TTCPBlockSocket::SSL() { return *ssl_; }

TFailureKind TTCPBlockSocket::LastFailureKind() const { return SocketFailureKind(last_error_); }

TFailure TTCPBlockSocket::LastFailure(int timeoutMs) const {
  if (last_error_ == 0) return {};
  return {SocketFailureKind(last_error_), NetErrorText(last_error_, timeoutMs, ssl_->LastErrorDesc())};
}

bool TTCPBlockSocket::CreateSocket(int family) {
  fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd_ < 0) {
    last_error_ = errno;
    return false;
  }
  // Set before the connection is made: TCP agrees on its window scale while connecting, and a
  // receive buffer enlarged later may not be used in full.
  if (SizeRecvBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &SizeRecvBuffer, sizeof SizeRecvBuffer);
  if (SizeSendBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &SizeSendBuffer, sizeof SizeSendBuffer);
  return true;
}

// Takes over ownership of the descriptor, which CloseSocket will close. Closing the old connection
// first also drops its buffered bytes and pending line end.
void TTCPBlockSocket::Adopt(int fd) {
  CloseSocket();
  fd_ = fd;
  last_error_ = 0;
}

void TTCPBlockSocket::Bind(const std::string& ip, const std::string& port) {
  last_error_ = 0;
  // With no particular address or port wanted, no socket is made, and Connect stays free to open
  // one of the right family for each address it tries.
  if ((ip.empty() || ip == "0.0.0.0") && (port.empty() || port == "0")) return;
  AddrInfoList list;
  auto addrs = Resolve(list, ip.empty() ? "0.0.0.0" : ip, port.empty() ? "0" : port, AI_PASSIVE);
  if (addrs.empty()) {
    last_error_ = kErrHostNotFound;
    return;
  }
  if (fd_ < 0 && !CreateSocket(addrs.front()->ai_family)) return;
  if (::bind(fd_, addrs.front()->ai_addr, addrs.front()->ai_addrlen) != 0) last_error_ = errno;
}

void TTCPBlockSocket::Connect(const std::string& host, const std::string& port) {
  last_error_ = 0;
  // The count of connections runs on across calls; the other figures start anew for this one.
  const std::uint64_t connects = Activity.Connects;
  Activity = {};
  Activity.Connects = connects;
  ReportPhase(TNetPhase::Resolving);
  const TResolveOutcome resolved = ResolveAddresses(host, port, Deadline, Cancel);
  Activity.Resolved = std::chrono::steady_clock::now();
  // Asked before resolved.Error, so that a cancelled lookup is reported as a cancel and not as a
  // failed resolution.
  if (Cancel && Cancel->Raised()) {
    last_error_ = kErrCancelled;
    return;
  }
  if (resolved.Error != 0) {
    last_error_ = resolved.Error;
    return;
  }
  // A descriptor that is already open is taken as one that Bind prepared. Its family is read back
  // because it can only connect to addresses of the same family.
  const bool bound = fd_ >= 0;
  int family = -1;
  if (bound) {
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len) == 0) family = local.ss_family;
  }
  for (const TResolvedAddress& a : resolved.Addresses) {
    if (bound && a.Family != family) continue;
    if (!bound && !CreateSocket(a.Family)) return;
    const int rc = ConnectTo(a);
    if (rc == 0) {
      // Clears what an earlier address left: if the first one refused and the second accepted, the
      // call as a whole succeeded.
      last_error_ = 0;
      Activity.Connected = std::chrono::steady_clock::now();
      ++Activity.Connects;
      return;
    }
    last_error_ = rc;
    // A cancel or a passed deadline holds for the whole call, so the remaining addresses are not
    // tried.
    if (rc == kErrCancelled || rc == kErrTimedOut) return;
    if (bound) return;  // a bound socket gets one attempt
    ::close(fd_);
    fd_ = -1;
  }
  // No error at this point means that no address was tried: the list was empty, or none matched
  // the bound socket's family.
  if (last_error_ == 0) last_error_ = EAFNOSUPPORT;
}

// Returns 0 or an error code and leaves last_error_ alone, since Connect may still go on to
// another address.
int TTCPBlockSocket::ConnectTo(const TResolvedAddress& a) {
  const auto* address = reinterpret_cast<const sockaddr*>(&a.Address);
  if (Progress) {
    char host[NI_MAXHOST] = "", service[NI_MAXSERV] = "";
    getnameinfo(address, a.Length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
    const bool v6 = a.Family == AF_INET6;
    Progress->SetPeer((v6 ? "[" : "") + std::string(host) + (v6 ? "]:" : ":") + service);
    ReportPhase(TNetPhase::Connecting);
  }
  // Non-blocking, so that the deadline and the signal can end the wait.
  const int flags = ::fcntl(fd_, F_GETFL);
  ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  int result = 0;
  if (::connect(fd_, address, a.Length) != 0) {
    result = errno;
    // An interrupted connect carries on in the kernel, so it is waited for like one in progress;
    // calling connect again would not start it afresh.
    if (result == EINPROGRESS || result == EINTR) {
      const int rc = PollCancellable(fd_, POLLOUT, WaitLimit(-1), Cancel);
      if (rc < 0) {
        result = errno == ECANCELED ? kErrCancelled : errno;
      } else if (rc == 0) {
        result = kErrTimedOut;
      } else {
        // Becoming writable only says that the attempt has ended. SO_ERROR says how: 0 when
        // connected, otherwise a code such as ECONNREFUSED.
        socklen_t len = sizeof result;
        if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &result, &len) != 0) result = errno;
      }
    }
  }
  ::fcntl(fd_, F_SETFL, flags);
  return result;
}

void TTCPBlockSocket::ClientHandshake() {
  last_error_ = 0;
  ReportPhase(TNetPhase::Handshake);
  if (!ssl_->Connect())
    last_error_ = Cancel && Cancel->Raised() ? kErrCancelled : kErrHandshake;
  else
    Activity.Handshaken = std::chrono::steady_clock::now();
}

// Leaves last_error_ as it is, so that the reason for closing can still be asked for afterwards.
void TTCPBlockSocket::CloseSocket() {
  // The plug-in's farewell needs the descriptor, so it comes before the close.
  if (ssl_ && ssl_->SSLEnabled()) ssl_->Shutdown();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  std::string().swap(buffer_);  // a long line's room goes back with the connection
  buffer_pos_ = 0;
  skip_next_ = 0;
}

bool TTCPBlockSocket::WaitReadable(int timeout_ms) {
  // Bytes the plug-in has already decrypted have left the socket, so a poll would not see them and
  // could wait in vain.
  if (ssl_->SSLEnabled() && ssl_->WaitingData() > 0) return true;
  if (fd_ < 0) {
    last_error_ = ENOTCONN;
    return false;
  }
  // A negative time-out becomes 0 here, because -1 is what ConnectTo and WaitWritable pass for a
  // wait without a time-out of its own.
  const int rc = PollCancellable(fd_, POLLIN, WaitLimit(timeout_ms < 0 ? 0 : timeout_ms), Cancel);
  if (rc < 0) {
    last_error_ = errno == ECANCELED ? kErrCancelled : errno;
    return false;
  }
  if (rc == 0) {
    last_error_ = kErrTimedOut;
    return false;
  }
  return true;
}

std::size_t TTCPBlockSocket::Receive(char* dest, std::size_t size, int timeout_ms) {
  const iovec part{dest, std::min<std::size_t>(size, 1u << 30)};
  return ReceiveParts(&part, 1, timeout_ms);
}

std::size_t TTCPBlockSocket::ReceiveParts(const iovec* parts, int count, int timeout_ms) {
  if (fd_ < 0) {
    last_error_ = ENOTCONN;
    return 0;
  }
  // Data that is always there never makes a read wait, so the signal is
  // looked at before each read too, not only while waiting.
  if (Cancel && Cancel->Raised()) {
    last_error_ = kErrCancelled;
    return 0;
  }
  timeout_ms = std::max(timeout_ms, 0);
  ssize_t got = 0;
  if (ssl_->SSLEnabled()) {
    // The plug-in decrypts into one place at a time, and waits for the peer
    // itself, each wait bounded by the time-out: after the first part, the
    // next ones take only what is decrypted already.
    for (int i = 0; i < count; ++i) {
      if (parts[i].iov_len == 0) continue;
      if (got > 0 && ssl_->WaitingData() <= 0) break;
      const int want = static_cast<int>(std::min<std::size_t>(parts[i].iov_len, 1u << 30));
      ssl_->ReadTimeout = timeout_ms;
      const int n = ssl_->RecvBuffer(static_cast<char*>(parts[i].iov_base), want);
      if (n < 0 && got == 0) {
        last_error_ = Cancel && Cancel->Raised() ? kErrCancelled : ssl_->SocketError() != 0 ? ssl_->SocketError() : EIO;
        return 0;
      }
      if (n <= 0) break;
      got += n;
      if (n < want) break;
    }
  } else {
    msghdr msg{};
    msg.msg_iov = const_cast<iovec*>(parts);
    msg.msg_iovlen = static_cast<std::size_t>(count);
    // Take what is there at once; wait only when nothing is.
    do {
      got = ::recvmsg(fd_, &msg, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitReadable(timeout_ms)) return 0;
      do {
        got = ::recvmsg(fd_, &msg, 0);
      } while (got < 0 && errno == EINTR);
    }
    if (got < 0) {
      last_error_ = errno;
      return 0;
    }
  }
  if (got == 0) {
    last_error_ = kErrConnReset;
    return 0;
  }
  Activity.LastReceived = std::chrono::steady_clock::now();
  if (Activity.BytesReceived == 0) Activity.FirstReceived = Activity.LastReceived;
  Activity.BytesReceived += static_cast<std::uint64_t>(got);
  if (Progress) {
    Progress->SetPhase(TNetPhase::Receiving);
    Progress->AddReceived(static_cast<std::uint64_t>(got));
  }
  return static_cast<std::size_t>(got);
}

// Completes a line end split between two arrivals. After a buffer ending in "OK\r", skip_next_ is
// LF, and a next arrival of "\nbody" is cut to "body". Only the first byte is looked at; whether
// it matched or not, the mark is then gone. An empty arrival keeps it.
void TTCPBlockSocket::DropPendingLineEnd(char* data, std::size_t& size) {
  if (skip_next_ == 0 || size == 0) return;
  if (data[0] == skip_next_) {
    std::memmove(data, data + 1, size - 1);
    --size;
  }
  skip_next_ = 0;
}

bool TTCPBlockSocket::FillBuffer(int timeout_ms) {
  // The unread bytes move to the front before more are added, so lines already handed out do not
  // make the buffer grow.
  if (buffer_pos_ > 0) {
    buffer_.erase(0, buffer_pos_);
    buffer_pos_ = 0;
  }
  const std::size_t old = buffer_.size();
  buffer_.resize(old + kReadSize);
  std::size_t got = Receive(buffer_.data() + old, kReadSize, timeout_ms);
  DropPendingLineEnd(buffer_.data() + old, got);
  buffer_.resize(old + got);
  // An arrival that was nothing but the second half of a line end adds no bytes and still counts
  // as success; RecvString then simply reads again.
  return last_error_ == 0;
}

std::size_t TTCPBlockSocket::TakeBuffered(char* dest, std::size_t size) {
  const std::size_t n = std::min(size, buffer_.size() - buffer_pos_);
  std::memcpy(dest, buffer_.data() + buffer_pos_, n);
  buffer_pos_ += n;
  // A used-up buffer is reset, so that buffer_pos_ below the size keeps meaning that bytes are
  // pending.
  if (buffer_pos_ == buffer_.size()) {
    buffer_.clear();
    buffer_pos_ = 0;
  }
  return n;
}

bool TTCPBlockSocket::CanRead(int timeout_ms) {
  if (buffer_pos_ < buffer_.size()) return true;
  // Only a question is asked here, so a time-out while asking must not replace the error of the
  // last real operation.
  const int saved = last_error_;
  const bool ready = WaitReadable(timeout_ms);
  last_error_ = saved;
  return ready;
}

std::string TTCPBlockSocket::RecvString(int timeout_ms, bool lf_final) {
  return RecvLine(timeout_ms, lf_final ? TLineEnds::LfFinal : TLineEnds::Any);
}

std::string TTCPBlockSocket::RecvLfLine(int timeout_ms) { return RecvLine(timeout_ms, TLineEnds::LfOnly); }

std::string TTCPBlockSocket::RecvLine(int timeout_ms, TLineEnds ends) {
  last_error_ = 0;
  std::size_t scanned = 0;  // bytes of the pending data already known to hold no line end
  for (;;) {
    const char* start = buffer_.data() + buffer_pos_;
    const std::size_t avail = buffer_.size() - buffer_pos_;
    const char* brk = nullptr;
    for (std::size_t i = scanned; i < avail; ++i) {
      if ((start[i] == '\r' && ends != TLineEnds::LfOnly) || start[i] == '\n') {
        brk = start + i;
        break;
      }
    }
    if (brk) {
      const std::size_t length =
          static_cast<std::size_t>(brk - start) - (ends == TLineEnds::LfOnly && brk > start && brk[-1] == '\r');
      std::string line(start, ends == TLineEnds::LfOnly ? brk + 1 : brk);
      std::size_t used = static_cast<std::size_t>(brk - start) + 1;
      if (ends != TLineEnds::LfOnly && (*brk == '\r' || (ends == TLineEnds::Any && !line.empty()))) {
        // CR LF is always one line end; LF CR only where the CR cannot be data.
        const char other = *brk == '\r' ? '\n' : '\r';
        if (used < avail) {
          if (start[used] == other) ++used;
        } else {
          skip_next_ = other;  // the pair may be completed by the next arrival
        }
      }
      buffer_pos_ += used;
      if (buffer_pos_ == buffer_.size()) {
        buffer_.clear();
        buffer_pos_ = 0;
      }
      if (MaxLineLength > 0 && length > MaxLineLength) break;
      return line;
    }
    scanned = avail;
    // A CR last may be the first half of the line end.
    const bool crLast = ends == TLineEnds::LfOnly && avail > 0 && start[avail - 1] == '\r';
    if (MaxLineLength > 0 && avail - crLast > MaxLineLength) break;
    if (!FillBuffer(timeout_ms)) return {};
  }
  // Too long: the stream cannot be followed any further, so nothing of it is kept.
  std::string().swap(buffer_);
  buffer_pos_ = 0;
  skip_next_ = 0;
  last_error_ = kErrLineTooLong;
  return {};
}

// Appends what one arrival brings. Buffered bytes are handed out alone, without waiting for more
// behind them.
void TTCPBlockSocket::RecvPacketInto(std::string& dest, int timeout_ms, std::size_t max_bytes) {
  last_error_ = 0;
  if (buffer_pos_ < buffer_.size()) {
    const std::size_t n = std::min(max_bytes, buffer_.size() - buffer_pos_);
    dest.append(buffer_, buffer_pos_, n);
    buffer_pos_ += n;
    if (buffer_pos_ == buffer_.size()) {
      buffer_.clear();
      buffer_pos_ = 0;
    }
    return;
  }
  ReserveBodyRoom(dest, std::min(kReadSize, max_bytes));
  const std::size_t old = dest.size();
  // One read into all the room there is (up to max_bytes), straight into
  // place: no zero fill, and a large body's wide reservation takes whatever
  // the socket holds.
  dest.resize_and_overwrite(dest.capacity(), [&](char* data, std::size_t room) {
    std::size_t got = Receive(data + old, std::min(room - old, max_bytes), timeout_ms);
    DropPendingLineEnd(data + old, got);
    return old + got;
  });
}

// max must be above 0, as an empty read would pass for a close. Nothing may be appended although
// no error is set, when the arrival held only a pending line end.
void TTCPBlockSocket::RecvAtMostInto(std::string& dest, std::size_t max, int timeout_ms) {
  last_error_ = 0;
  const std::size_t old = dest.size();
  ReserveBodyRoom(dest, max);
  dest.resize_and_overwrite(old + max, [&](char* data, std::size_t) {
    std::size_t got = TakeBuffered(data + old, max);
    if (got > 0) return old + got;
    got = Receive(data + old, max, timeout_ms);
    DropPendingLineEnd(data + old, got);
    return old + got;
  });
}

std::size_t TTCPBlockSocket::RecvParts(std::span<const iovec> parts, int timeout_ms) {
  last_error_ = 0;
  std::size_t got = 0;
  if (buffer_pos_ < buffer_.size()) {
    for (const iovec& part : parts) {
      const std::size_t n = TakeBuffered(static_cast<char*>(part.iov_base), part.iov_len);
      got += n;
      if (n < part.iov_len) break;
    }
    return got;
  }
  // The system refuses more than IOV_MAX parts in one call; parts beyond that stay unfilled, and
  // the returned count tells the caller so.
  got = ReceiveParts(parts.data(), static_cast<int>(std::min<std::size_t>(parts.size(), IOV_MAX)), timeout_ms);
  if (skip_next_ != 0 && got > 0) {
    const auto first = std::find_if(parts.begin(), parts.end(), [](const iovec& part) { return part.iov_len > 0; });
    const bool drop = *static_cast<const char*>(first->iov_base) == skip_next_;
    skip_next_ = 0;
    if (drop) {
      // The second half of a line end: the rest moves up one place, across the parts.
      std::size_t left = got;
      char* last = nullptr;  // the previous part's last place
      for (const iovec& part : parts) {
        if (left == 0) break;
        char* const bytes = static_cast<char*>(part.iov_base);
        const std::size_t n = std::min(left, part.iov_len);
        if (n == 0) continue;
        // Parts of 3 and 3 bytes that received "\nab" and "cd": the first becomes "ab", its last
        // place then takes "c", the second keeps "d", and the count drops from 5 to 4.
        if (last) *last = bytes[0];
        std::memmove(bytes, bytes + 1, n - 1);
        last = bytes + n - 1;
        left -= n;
      }
      --got;
    }
  }
  return got;
}

void TTCPBlockSocket::Unread(std::string_view bytes, char pending_line_end) {
  // Replaces the part already consumed and keeps the unread rest behind it: "abcdef" read up to 4,
  // given "XY", becomes "XYef".
  buffer_.replace(0, buffer_pos_, bytes);
  buffer_pos_ = 0;
  // The mark concerns the first byte of the next arrival, so it is kept only when no buffered
  // bytes come before that.
  skip_next_ = buffer_.empty() ? pending_line_end : 0;
}

void TTCPBlockSocket::RecvBytesInto(std::string& dest, std::uint64_t count, int timeout_ms,
                                    const std::function<void(std::string_view)>& arrived) {
  last_error_ = 0;
  // After a failure other than a cancel, the body is cut to whole pieces: with 65536 as the piece
  // and 150000 bytes filled, 2 pieces or 131072 bytes stay.
  const std::size_t piece = SendMaxChunk > 0 ? SendMaxChunk : kReadSize;
  const std::size_t start = dest.size();
  // Reserve the announced size once so the body is read in place. Pages that
  // never receive data are never touched, so a huge announced length costs
  // address space, not memory.
  try {
    ReserveBodyRoom(dest, static_cast<std::size_t>(count));
  } catch (const std::exception&) {
    // too large to reserve: grow piece by piece below
  }
  // Reads go straight into place, as large as the socket gives; at an error
  // only the complete pieces count. Where the room is reserved whole, a
  // thread faults its pages in ahead of the reads.
  const bool in_place = dest.capacity() - start >= count;
  // Without the whole room reserved, dest may move as it grows, so the helper is given no address
  // at all.
  TPagesAhead ahead(in_place ? dest.data() + start : nullptr, in_place ? static_cast<std::size_t>(count) : 0);
  std::uint64_t filled = 0;
  while (filled < count && last_error_ == 0) {
    ReserveBodyRoom(dest, static_cast<std::size_t>(std::min<std::uint64_t>(piece, count - filled)));
    const std::size_t at = dest.size();
    // Never more than is still owed, so bytes that follow the body stay in the socket for the next
    // read.
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(count - filled, dest.capacity() - at));
    dest.resize_and_overwrite(at + room, [&](char* data, std::size_t) {
      char* const out = data + at;
      std::size_t got_all = TakeBuffered(out, room);
      while (got_all < room) {
        std::size_t got = Receive(out + got_all, room - got_all, timeout_ms);
        if (got == 0) break;
        DropPendingLineEnd(out + got_all, got);
        got_all += got;
        ahead.Reached(at - start + got_all);
        // The view covers all of dest, including what it held before the call. This runs inside
        // resize_and_overwrite, so the callback must not throw, and must use the view rather than
        // the string itself.
        if (arrived) arrived(std::string_view(data, at + got_all));
      }
      return at + got_all;
    });
    filled += dest.size() - at;
  }
  // A cancel keeps every byte read: the caller shows what had arrived.
  if (filled < count && last_error_ != kErrCancelled)
    dest.resize(start + static_cast<std::size_t>(filled / piece * piece));
}

// Returns 1 when there is room to send, 0 when the peer has answered or closed, and -1 with
// last_error_ set.
int TTCPBlockSocket::WaitWritable() {
  pollfd p[2] = {{fd_, POLLOUT | POLLIN, 0}, {Cancel ? Cancel->Fd() : -1, POLLIN, 0}};
  if (Cancel && Cancel->Raised()) {
    last_error_ = kErrCancelled;
    return -1;
  }
  int rc;
  do {
    rc = ::poll(p, Cancel && Cancel->Fd() >= 0 ? 2 : 1, WaitLimit(-1));
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    last_error_ = errno;
    return -1;
  }
  if (rc == 0) {
    last_error_ = kErrTimedOut;
    return -1;
  }
  // Looked at before the connection's own events, so a cancel wins when both come at once.
  if (p[1].revents & POLLIN) {
    last_error_ = kErrCancelled;
    return -1;
  }
  // An answer, or the peer's close, while the request is still going out.
  if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) return 0;
  return 1;
}

void TTCPBlockSocket::SendString(std::string_view data) {
  last_error_ = 0;
  PeerSpokeWhileSending = false;
  if (fd_ < 0) {
    last_error_ = ENOTCONN;
    return;
  }
  if (Progress && !data.empty()) Progress->SetPhase(TNetPhase::Sending);
  while (!data.empty()) {
    // A peer that takes all as fast as it goes never makes a send wait.
    if (Cancel && Cancel->Raised()) {
      last_error_ = kErrCancelled;
      break;
    }
    ssize_t sent;
    if (ssl_->SSLEnabled()) {
      const int n = static_cast<int>(std::min(data.size(), SendMaxChunk > 0 ? SendMaxChunk : kReadSize));
      sent = ssl_->SendBuffer(data.data(), n);
      if (sent <= 0) {
        last_error_ = Cancel && Cancel->Raised() ? kErrCancelled
                      : ssl_->SocketError() != 0 ? ssl_->SocketError()
                                                 : ECONNRESET;
        break;
      }
    } else {
      do {
        sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      } while (sent < 0 && errno == EINTR);
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        const int ready = WaitWritable();
        if (ready < 0) break;
        if (ready == 0) {
          PeerSpokeWhileSending = true;
          break;
        }
        continue;
      }
      if (sent < 0) {
        last_error_ = errno;
        break;
      }
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
    Activity.BytesSent += static_cast<std::uint64_t>(sent);
    if (Progress) Progress->AddSent(static_cast<std::uint64_t>(sent));
  }
  // A peer that resets or closes may have answered first: the caller may
  // read that next (the error stays for callers that only send).
  if (last_error_ == EPIPE || last_error_ == ECONNRESET) PeerSpokeWhileSending = true;
  if (last_error_ != 0) return;
  Activity.LastSent = std::chrono::steady_clock::now();
  ReportPhase(TNetPhase::Waiting);
}

}  // namespace halvorn
