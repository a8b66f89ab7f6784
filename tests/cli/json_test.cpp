// The JSON writer: strings escaped so that any parser reads the bytes back,
// text or base64 by UTF-8 validity.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/json_writer.h"

namespace halvorn::cli {
namespace {

TEST(Json, Utf8Validity) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain ascii", true},
      {"gr\xC3\xBC\xC3\x9F", true},  // two-byte forms
      {"\xE2\x82\xAC", true},        // euro sign
      {"\xF0\x9F\x98\x80", true},    // above the BMP
      {"\xC3", false},               // cut short
      {"\xC0\xAF", false},           // overlong "/"
      {"\xE0\x80\xAF", false},       // overlong, three bytes
      {"\xED\xA0\x80", false},       // a surrogate
      {"\xF4\x90\x80\x80", false},   // above U+10FFFF
      {"\xFF", false},
      {"a\x80z", false},  // lone continuation byte
      {std::string("nul\0inside", 10), true},
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(IsValidUtf8(bytes), valid) << ::testing::PrintToString(bytes);
}

TEST(Json, StringEscapes) {
  EXPECT_EQ(JsonString("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(JsonString("\r\n\t\b\f"), R"("\r\n\t\b\f")");
  EXPECT_EQ(JsonString(std::string("\x01\0\x1f\x7f", 4)), R"("\u0001\u0000\u001f\u007f")");
  EXPECT_EQ(JsonString("/ \xC3\xBC"), "\"/ \xC3\xBC\"");  // UTF-8 passes as it is
  EXPECT_EQ(JsonString("a\xFFz"), "\"a\xEF\xBF\xBDz\"");  // never invalid UTF-8 in the document
  // Plain text is taken eight bytes at a time: a byte that needs escaping
  // or checking stops that at any place in a word, and at the end.
  const std::string plain = "0123456789abcdefghij";
  for (const char* special : {"\"", "\\", "\x01", "\x7f", "\x1f", "\xC3\xBC", "\xFF"}) {
    const std::string escaped = JsonString(special);
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      const std::string bytes = plain.substr(0, at) + special + plain.substr(at);
      EXPECT_EQ(JsonString(bytes),
                "\"" + plain.substr(0, at) + escaped.substr(1, escaped.size() - 2) + plain.substr(at) + "\"")
          << ::testing::PrintToString(bytes);
      EXPECT_EQ(IsValidUtf8(bytes), IsValidUtf8(special)) << ::testing::PrintToString(bytes);
    }
  }
}

TEST(Json, BytesAsTextOrBase64) {
  TJsonWriter json;
  json.BeginObject().Bytes("text", "h\xC3\xA9").Bytes("bin", std::string("\x89PNG\0", 5)).EndObject();
  EXPECT_EQ(json.Text(),
            "{\"text\":\"h\xC3\xA9\",\"text_encoding\":\"text\",\"bin\":\"iVBORwA=\",\"bin_encoding\":\"base64\"}");
}

// Pieces as they arrive, each case the pieces and the array's elements.
TEST(Json, BodyPiecesKeepCharactersWhole) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string elements;
  };
  const std::vector<Case> cases = {
      {"text", {"ab", "c\n"}, R"({"text":"ab"},{"text":"c\n"})"},
      {"two-byte character cut",
       {"a\xC3",
        "\xA9"
        "b"},
       "{\"text\":\"a\"},{\"text\":\"\xC3\xA9"
       "b\"}"},
      {"four-byte character in three pieces", {"\xF0\x9F", "\x98", "\x80"}, "{\"text\":\"\xF0\x9F\x98\x80\"}"},
      {"binary", {"\x89PNG"}, R"({"base64":"iVBORw=="})"},
      {"empty piece", {"", "x"}, R"({"text":"x"})"},
      {"a character that never ends", {"a\xE2\x82"}, R"({"text":"a"},{"base64":"4oI="})"},
      {"a cut character completed by a piece that goes on",
       {"x\xE2", "\x82\xAC and more"},
       "{\"text\":\"x\"},{\"text\":\"\xE2\x82\xAC and more\"}"},
      {"a cut character broken by the next piece", {"x\xE2", "\x82z"}, R"({"text":"x"},{"base64":"4oJ6"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TJsonBodyPieces body;
    std::string out;
    for (const std::string& piece : c.pieces) out += body.Add(piece);
    out += body.Finish();
    EXPECT_EQ(out, c.elements);
  }
}

TEST(Json, DocumentShape) {
  TJsonWriter json;
  json.BeginObject()
      .Key("a")
      .BeginArray()
      .Integer(1)
      .Null()
      .Bool(false)
      .EndArray()
      .Key("b")
      .BeginObject()
      .Key("c")
      .Number(1.5)
      .Key("d")
      .Number(-1.0 / 0.0)
      .EndObject()
      .Key("e")
      .BeginArray()
      .EndArray()
      .EndObject();
  EXPECT_EQ(json.Text(), R"({"a":[1,null,false],"b":{"c":1.500,"d":null},"e":[]})");
}

}  // namespace
}  // namespace halvorn::cli
