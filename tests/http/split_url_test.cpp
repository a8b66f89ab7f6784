#include <gtest/gtest.h>

#include "http/httpsend.h"

namespace halvorn {
namespace {

TEST(SplitUrl, Table) {
  struct Case {
    const char* url;
    TUrlParts want;  // Scheme, User, Password, Host, Port, Target
  } cases[] = {
      {"example.org", {"http", "", "", "example.org", "80", "/"}},
      {"https://example.org", {"https", "", "", "example.org", "443", "/"}},
      {"HTTPS://example.org:8443/a/b?q=1#frag", {"HTTPS", "", "", "example.org", "8443", "/a/b?q=1#frag"}},
      {"ftp://h/x", {"ftp", "", "", "h", "21", "/x"}},
      {"http://user:pa:ss@h:81/p", {"http", "user", "pa:ss", "h", "81", "/p"}},
      {"http://user@h", {"http", "user", "", "h", "80", "/"}},
      {"http://h/p@q", {"http", "", "", "h", "80", "/p@q"}},
      {"http://[::1]:8080/dav/", {"http", "", "", "::1", "8080", "/dav/"}},
      {"http://[fe80::1]/", {"http", "", "", "fe80::1", "80", "/"}},
      {"http:///path", {"http", "", "", "localhost", "80", "/path"}},
      {"http://h:/", {"http", "", "", "h", "", "/"}},
      {"http://h/%7e%20x", {"http", "", "", "h", "80", "/%7e%20x"}},
      {"http://h/*", {"http", "", "", "h", "80", "/*"}},
  };
  for (const auto& c : cases) {
    const TUrlParts got = SplitUrl(c.url);
    EXPECT_EQ(got.Scheme, c.want.Scheme) << c.url;
    EXPECT_EQ(got.User, c.want.User) << c.url;
    EXPECT_EQ(got.Password, c.want.Password) << c.url;
    EXPECT_EQ(got.Host, c.want.Host) << c.url;
    EXPECT_EQ(got.Port, c.want.Port) << c.url;
    EXPECT_EQ(got.Target, c.want.Target) << c.url;
  }
}

}  // namespace
}  // namespace halvorn
