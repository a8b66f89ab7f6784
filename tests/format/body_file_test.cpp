// A body file in the request editor: the Content-Type its name suggests,
// its bytes read whole and exactly, the limit and a missing file said in
// words, and the head the editor previews announcing the file's size.
#include <gtest/gtest.h>

#include "format/editor_draft.h"
#include "tests/fixtures/test_certs.h"

namespace halvorn {
namespace {

TEST(BodyFile, ContentTypeFromTheName) {
  const struct {
    const char* name;
    const char* type;
  } cases[] = {
      {"/home/a/card.vcf", "text/vcard; charset=utf-8"},
      {"EVENT.ICS", "text/calendar; charset=utf-8"},
      {"x.vcard", "text/vcard; charset=utf-8"},
      {"props.xml", "application/xml; charset=utf-8"},
      {"a.json", "application/json"},
      {"notes.txt", "text/plain; charset=utf-8"},
      {"photo.jpeg", "application/octet-stream"},
      {".vcf", "application/octet-stream"},
      {"/dir.vcf/blob", "application/octet-stream"},
      {"archive.ics.gz", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(ContentTypeForFileName(c.name), c.type) << c.name;
}

TEST(BodyFile, BytesReadExactlyWithinTheLimit) {
  const std::string bytes = std::string("BEGIN:VCARD\r\nFN:J\xc3\xb8rn\r\n\0\r\nEND:VCARD\r\n", 35);
  const testing::TempFile file(bytes);
  std::string read;
  EXPECT_EQ(ReadBodyFile(file.Path(), bytes.size(), read), "");
  EXPECT_EQ(read, bytes);

  const std::string why = ReadBodyFile(file.Path(), bytes.size() - 1, read);
  EXPECT_NE(why.find("more than the body limit of 34 bytes"), std::string::npos) << why;
  EXPECT_TRUE(read.empty());
  EXPECT_NE(ReadBodyFile(file.Path() + ".gone", 1000, read).find("could not be opened"), std::string::npos);
  EXPECT_NE(ReadBodyFile("/tmp", 1000, read).find("not a regular file"), std::string::npos);
}

TEST(BodyFile, ThePreviewAnnouncesTheFilesSizeAndType) {
  TRequestDraft draft;
  draft.Method = "PUT";
  draft.Depth.clear();
  draft.Text = "ignored text";
  draft.ContentType = "text/vcard; charset=utf-8";
  draft.BodyFile = "/somewhere/card.vcf";
  const TLineList lines = TransportLines(draft, ReadUrl("http://127.0.0.1:8080/card.vcf", kRequestUrl), 1234);
  EXPECT_EQ(lines.front(), "PUT /card.vcf HTTP/1.0");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Content-Length: 1234"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Content-Type: text/vcard; charset=utf-8"), lines.end());
}

}  // namespace
}  // namespace halvorn
