#include "tests/integration/answer_relay.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string_view>

namespace halvorn::integration {

namespace {

constexpr int kWaitMs = 15000;  // the longest a connection is relayed
constexpr int kMostConnections = 2000;

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return a;
}

bool SendAll(int fd, std::string_view bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t m = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (m <= 0) return false;
    sent += static_cast<std::size_t>(m);
  }
  return true;
}

}  // namespace

TAnswerRelay::TAnswerRelay(const std::string& serverPort, TRelayFault fault, int delayMs)
    : target_(std::stoi(serverPort)), fault_(fault), delayMs_(delayMs) {
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listen_, 64);
  socklen_t size = sizeof a;
  ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &size);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Accept(); });
}

TAnswerRelay::~TAnswerRelay() {
  stop_ = true;
  thread_.join();
  for (std::thread& t : relays_) t.join();
  ::close(listen_);
}

void TAnswerRelay::Accept() {
  for (int served = 0; served < kMostConnections && !stop_;) {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++served;
    relays_.emplace_back([this, client] { Relay(client); });
  }
}

void TAnswerRelay::Relay(int client) {
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in a = Loopback(target_);
  if (::connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) Pump(client, server);
  ::close(server);
  ::close(client);
}

void TAnswerRelay::Pump(int client, int server) {
  bool losing = false;    // the first LOCK went to the server on this connection
  bool answering = true;  // the bytes from the server start an answer
  char buf[65536];
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!stop_ && std::chrono::steady_clock::now() < end) {
    pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (::poll(p, 2, 100) < 0) return;
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      const std::string_view bytes(buf, static_cast<std::size_t>(n));
      if (i == 0) {
        // The client sends a request once the answer before it is read,
        // so a LOCK request starts a read of its own.
        if (fault_ != TRelayFault::None && bytes.starts_with("LOCK ") && !taken_.exchange(true)) losing = true;
        answering = true;
        if (!SendAll(server, bytes)) return;
        continue;
      }
      if (losing) {
        lost_ = true;
        if (fault_ == TRelayFault::LoseFirstLockAnswer) return;
        continue;  // kept back: the client's wait ends first
      }
      if (answering && delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
      answering = false;
      if (!SendAll(client, bytes)) return;
    }
  }
}

}  // namespace halvorn::integration
