// How a DNS lookup fails: by kind and in words, against loopback only (a
// server text that cannot be used, a UDP port that never answers, a cancel).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "net/dns_records.h"

namespace halvorn {
namespace {

// A bound UDP socket that reads nothing: a DNS server that never answers.
class SilentDnsServer {
 public:
  SilentDnsServer() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t size = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentDnsServer() { ::close(fd_); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  int port_ = 0;
};

TEST(DnsFailure, ByKindAndInWords) {
  SilentDnsServer silent;
  TCancelSignal raised;
  raised.Raise();
  const struct {
    const char* name;
    std::string server;
    const TCancelSignal* cancel;
    TFailureKind kind;
    std::string text;
  } cases[] = {
      {"not an address", "dns.example", nullptr, TFailureKind::ConnectFailed,
       "'dns.example' is not a DNS server address (HOST:PORT with an IP address)"},
      {"silent", silent.Address(), nullptr, TFailureKind::TimedOut, "no answer from the DNS server within 300 ms"},
      {"cancelled", silent.Address(), &raised, TFailureKind::Cancelled, "cancelled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDnsSettings settings;
    settings.Server = c.server;
    settings.TimeoutMs = 300;
    settings.Cancel = c.cancel;
    for (const TDnsAnswer& answer :
         {LookupSrv("_carddav._tcp.example.org", settings), LookupTxt("_carddav._tcp.example.org", settings)}) {
      EXPECT_FALSE(answer.Answered());
      EXPECT_EQ(answer.Failure.Kind, c.kind);
      EXPECT_EQ(answer.Failure.Text, c.text);
      EXPECT_TRUE(answer.Srv.empty());
      EXPECT_TRUE(answer.Txt.empty());
    }
  }
}

}  // namespace
}  // namespace halvorn
