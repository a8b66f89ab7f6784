/*
 * Checks the URL helpers by their results: an href resolved against its base, a URL reduced to its
 * origin, and two URLs tested for naming one resource.
 */
#include "discovery/href.h"

#include <gtest/gtest.h>

namespace halvorn {
namespace {

TEST(Href, ResolvesTheFormsServersSend) {
  // The base's last segment survives only if a slash follows it: c on /a/b gives /a/c, but book/
  // on /a/b/ gives /a/b/book/.
  struct Case {
    const char* base;
    const char* href;
    const char* resolved;
  } cases[] = {
      {"http://h:8/a/b/", "/u/book/", "http://h:8/u/book/"},
      {"http://h:8/a/b/", "book/", "http://h:8/a/b/book/"},
      {"http://h:8/a/b", "c", "http://h:8/a/c"},
      {"http://h:8/a/b/", "../c/", "http://h:8/a/c/"},
      {"http://h/a/", "https://other.example:8443/x", "https://other.example:8443/x"},
      {"https://h/a/", "//other/x", "https://other/x"},
      {"http://[::1]:5/a/", "/x", "http://[::1]:5/x"},
      {"HTTP://h:1", "/", "http://h:1/"},
      {"http://h:8/a/b/", " /p/ ", "http://h:8/p/"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveHref(c.base, c.href), c.resolved) << c.base << " + " << c.href;
}

TEST(Href, OriginsCompareSchemeHostAndPort) {
  // The host is put in lower case and the default port written out, so origins can be compared as
  // plain strings.
  EXPECT_EQ(OriginText("http://Example.ORG/x"), "http://example.org:80");
  EXPECT_EQ(OriginText("https://example.org:443/"), "https://example.org:443");
  EXPECT_NE(OriginText("http://example.org/"), OriginText("https://example.org/"));
  EXPECT_NE(OriginText("http://example.org:81/"), OriginText("http://example.org/"));
}

TEST(Href, SameResourceIgnoresOnlyTheFinalSlash) {
  EXPECT_TRUE(SameResource("http://h:1/u/", "http://h:1/u"));
  EXPECT_FALSE(SameResource("http://h:1/u/book/", "http://h:1/u/"));
  EXPECT_FALSE(SameResource("http://h:1/u/", "http://h:2/u/"));
}

}  // namespace
}  // namespace halvorn
