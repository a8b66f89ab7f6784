// The verdict on an SRV answer names a target clients can connect to, or
// says why there is none.
#include <gtest/gtest.h>

#include "discovery/verdicts.h"

namespace halvorn {
namespace {

TEST(DnsVerdict, NamesTheFirstTargetClientsCanUse) {
  const struct {
    const char* name;
    std::vector<TSrvRecord> records;
    TVerdictLevel level;
    std::string words;
  } cases[] = {
      {"port 0 alone", {{0, 0, 0, "dav.example.org"}}, TVerdictLevel::Failure, "names port 0 for every target"},
      {"port 0 first",
       {{0, 0, 0, "dav.example.org"}, {5, 0, 8443, "dav2.example.org"}},
       TVerdictLevel::Ok,
       "sent to dav2.example.org:8443"},
      {"not offered", {{0, 0, 0, "."}}, TVerdictLevel::Warning, "not offered at this domain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDnsAnswer srv;
    srv.Srv = c.records;
    const TVerdict v = DnsVerdict("_carddavs._tcp.example.org", true, srv, {});
    EXPECT_EQ(v.Level, c.level) << v.Text;
    EXPECT_NE(v.Text.find(c.words), std::string::npos) << v.Text;
    EXPECT_EQ(v.Text.find(":0"), std::string::npos) << v.Text;
  }
}

}  // namespace
}  // namespace halvorn
