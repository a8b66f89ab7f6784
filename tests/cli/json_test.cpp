// The JSON writer: strings escaped so that any parser reads the bytes back,
// text or base64 by UTF-8 validity.
#include <cstdint>
#include <cstdio>
#include <random>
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

// The obvious escape, a code point at a time, against which the fast one is
// checked: decode, refuse what RFC 3629 refuses, write the JSON.
struct TReference {
  bool Valid = true;
  std::string Escaped;
};

TReference ReferenceEscape(std::string_view bytes) {
  TReference out;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned lead = byte(pos);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    std::uint32_t point = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t i = 1; i < length; ++i) {
      if (pos + i >= bytes.size() || (byte(pos + i) & 0xC0) != 0x80) {
        length = 0;
        break;
      }
      point = point << 6 | (byte(pos + i) & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (length == 0 || point < least[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
      out.Valid = false;
      out.Escaped += "\xEF\xBF\xBD";
      ++pos;
      continue;
    }
    if (point == '"' || point == '\\') {
      out.Escaped += '\\';
      out.Escaped += static_cast<char>(point);
    } else if (point < 0x20 || point == 0x7F) {
      const char* named[] = {"\\b", "\\t", "\\n", nullptr, "\\f", "\\r"};
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", point);
      out.Escaped += point >= 8 && point <= 13 && named[point - 8] ? named[point - 8] : escaped;
    } else {
      out.Escaped.append(bytes.substr(pos, length));
    }
    pos += length;
  }
  return out;
}

// Tricky bytes at every place in and across 8- and 16-byte words, and random
// mixtures of them, each escaped, checked and written as a body piece the
// same as the reference does.
TEST(Json, FastEscapeMatchesTheReference) {
  std::vector<std::string> tricky;
  for (int c = 0; c < 256; ++c) tricky.emplace_back(1, static_cast<char>(c));
  for (const char* s : {"\xC3\xBC",         "\xE2\x82\xAC",
                        "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",  // well-formed
                        "\xE0\xA0\x80",     "\xEF\xBF\xBF",
                        "\xF0\x90\x80\x80", "\xED\x9F\xBF",
                        "\xED\xA0\x80",     "\xED\xBF\xBF",
                        "\xED\xB0\x80",  // surrogates
                        "\xC0\x80",         "\xC1\xBF",
                        "\xE0\x80\x80",     "\xE0\x9F\xBF",  // overlong
                        "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF",
                        "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
                        "\xF0\x9F\x98",     "\xF0\x9F",
                        "\xE2\x82",         "\xC3 ",
                        "\x80\x80",         "\xF8\x88\x80\x80\x80"})
    tricky.emplace_back(s);
  const std::string plain = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKL";  // three 16-byte words
  const auto check = [](const std::string& bytes) {
    const TReference want = ReferenceEscape(bytes);
    ASSERT_EQ(JsonString(bytes), "\"" + want.Escaped + "\"") << ::testing::PrintToString(bytes);
    ASSERT_EQ(IsValidUtf8(bytes), want.Valid) << ::testing::PrintToString(bytes);
    TJsonBodyPieces body;
    std::string out(body.Add(bytes));
    out += body.Finish();
    if (want.Valid && !bytes.empty())
      ASSERT_EQ(out, "{\"text\":\"" + want.Escaped + "\"}") << ::testing::PrintToString(bytes);
    if (!want.Valid) ASSERT_TRUE(out.find("\"base64\":") != std::string::npos) << ::testing::PrintToString(bytes);
  };
  for (const std::string& special : tricky)
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      check(plain.substr(0, at) + special + plain.substr(at));
      check(plain.substr(0, at) + special + special + plain.substr(at, 5));
    }
  std::mt19937 random(40);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const int parts = static_cast<int>(random() % 12);
    for (int i = 0; i < parts; ++i)
      bytes += random() % 2 ? plain.substr(0, random() % plain.size()) : tricky[random() % tricky.size()];
    check(bytes);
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
