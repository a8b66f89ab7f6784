// The other views of a body: the hex dump's layout, and gzip and deflate
// undone exactly, bounded by the limit, with broken data said in words.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "format/body_views.h"

namespace halvorn {
namespace {

// windowBits as zlib reads them: 15 + 16 gzip, 15 zlib, -15 raw deflate.
std::string Compress(const std::string& bytes, int windowBits) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(BodyViews, HexDumpLaysOutSixteenBytesALine) {
  const std::string bytes = std::string("BEGIN:VCARD\r\n\0\x7f\xff", 16) + "xyz";
  EXPECT_EQ(HexDump(bytes, 1024),
            "00000000  42 45 47 49 4e 3a 56 43  41 52 44 0d 0a 00 7f ff  |BEGIN:VCARD.....|\n"
            "00000010  78 79 7a                                          |xyz|\n");
  // The limit cuts the dump, not a line's layout.
  EXPECT_EQ(HexDump(bytes, 2), "00000000  42 45                                             |BE|\n");
  EXPECT_EQ(HexDump("", 1024), "");
}

TEST(BodyViews, GzipAndDeflateAreUndoneExactly) {
  std::string body;
  for (int i = 0; i < 5000; ++i) body += "BEGIN:VCALENDAR\r\n" + std::to_string(i) + std::string(1, '\0');
  struct Case {
    const char* coding;
    int windowBits;
  } cases[] = {{"gzip", 15 + 16}, {"x-gzip", 15 + 16}, {"deflate", 15}, {"deflate", -15}};
  for (const Case& c : cases) {
    std::string decoded;
    const TFailure failure = DecodeBody(Compress(body, c.windowBits), c.coding, 1u << 30, decoded);
    EXPECT_FALSE(failure.Failed()) << c.coding << " " << c.windowBits << ": " << failure.Text;
    EXPECT_EQ(decoded, body) << c.coding << " " << c.windowBits;
  }
}

TEST(BodyViews, TheLimitBrokenDataAndOtherCodingsAreSaid) {
  const std::string body(100000, 'a');
  const std::string gzip = Compress(body, 15 + 16);
  std::string decoded;
  TFailure failure = DecodeBody(gzip, "gzip", 4096, decoded);
  EXPECT_EQ(failure.Kind, TFailureKind::BodyTooLarge);
  EXPECT_EQ(decoded, std::string(4096, 'a'));  // what came before the limit stays
  EXPECT_NE(failure.Text.find("4096 bytes"), std::string::npos) << failure.Text;

  failure = DecodeBody(gzip.substr(0, gzip.size() / 2), "gzip", 1u << 30, decoded);
  EXPECT_EQ(failure.Kind, TFailureKind::BadResponse);
  EXPECT_EQ(failure.Text, "The encoded body ends before its data does.");

  std::string broken = gzip;
  broken[12] ^= 0x55;
  broken[13] ^= 0x55;
  EXPECT_TRUE(DecodeBody(broken, "gzip", 1u << 30, decoded).Failed());

  failure = DecodeBody(gzip, "br", 1u << 30, decoded);
  EXPECT_EQ(failure.Kind, TFailureKind::BadResponse);
  EXPECT_NE(failure.Text.find("\"br\""), std::string::npos) << failure.Text;
  EXPECT_TRUE(decoded.empty());
}

TEST(BodyViews, ContentEncodingIsTheLastLinesInLowerCase) {
  EXPECT_EQ(ContentEncodingOf({"HTTP/1.1 200 OK", "content-encoding: deflate", "Content-Encoding:  GZIP "}), "gzip");
  EXPECT_EQ(ContentEncodingOf({"HTTP/1.1 200 OK", "Content-Type: text/plain"}), "");
}

}  // namespace
}  // namespace halvorn
