// Address lookups: an address written as such is taken as it stands and never
// asked of a DNS server, so it resolves even with no time left at all.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>

#include "net/resolver.h"

namespace halvorn {
namespace {

TEST(Resolver, AddressLiteralsNeedNoLookup) {
  struct Case {
    const char* host;
    int family;
  } cases[] = {{"127.0.0.1", AF_INET}, {"::1", AF_INET6}};
  // A deadline that has passed: any wait for a DNS answer would fail the lookup.
  const TDeadline passed = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const TResolveOutcome outcome = ResolveAddresses(c.host, "8080", passed, nullptr);
    EXPECT_EQ(outcome.Error, 0);
    ASSERT_EQ(outcome.Addresses.size(), 1u);
    EXPECT_EQ(outcome.Addresses[0].Family, c.family);
    const auto* in = reinterpret_cast<const sockaddr_in*>(&outcome.Addresses[0].Address);
    EXPECT_EQ(ntohs(in->sin_port), 8080);  // the port sits at the same place for both families
  }
}

}  // namespace
}  // namespace halvorn
