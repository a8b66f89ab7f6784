// The Content-Type that decides a body's layout is the one of the answer
// that counts, never a challenge's or an interim answer's before it.
#include <gtest/gtest.h>

#include "format/content_type.h"

namespace halvorn {
namespace {

TEST(ContentType, OfTheAnswerThatCounts) {
  const struct {
    TLineList head;
    const char* type;
  } cases[] = {
      {{"HTTP/1.1 200 OK", "content-type:  application/xml "}, "application/xml"},
      {{"HTTP/1.1 401 Unauthorized", "Content-Type: text/html", "HTTP/1.1 207 Multi-Status", "Content-Length: 4"}, ""},
      {{"HTTP/1.1 100 Continue", "HTTP/1.1 200 OK", "Content-Type: text/vcard"}, "text/vcard"},
      {{"HTTP/1.1 200 OK", "X-Content-Type: nope"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ContentTypeOf(c.head), c.type) << ::testing::PrintToString(c.head);
}

}  // namespace
}  // namespace halvorn
