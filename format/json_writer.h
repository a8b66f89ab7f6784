#pragma once
// Just enough JSON to write one document: strings escaped correctly, bytes
// that are not text carried as base64.
#include <string>
#include <string_view>

#include "http/auth.h"

namespace halvorn {

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// The bytes as a quoted JSON string. Control characters, '"' and '\' are
// escaped; a byte that does not start well-formed UTF-8 becomes U+FFFD.
std::string JsonString(std::string_view bytes);
// The same, appended to out.
void AppendJsonString(std::string& out, std::string_view bytes);

// A body as a JSON array written piece by piece as it arrives: each piece
// an object {"text": ...} when its bytes are UTF-8, else {"base64": ...}. A
// character cut by the end of a piece waits for the next one.
class TJsonBodyPieces {
 public:
  // The JSON text for these bytes: "" or more elements, with their commas.
  // The text is valid until the next call: its room is used again, so a
  // body of any size is written in the memory of one piece.
  std::string_view Add(std::string_view bytes);
  // What is still held back (the start of a character that never ended).
  std::string_view Finish();

 private:
  void AppendElement(std::string_view front, std::string_view rest);
  std::string held_;
  std::string out_;
  bool first_ = true;
};

// Builds one JSON document. Values are appended in order; the writer puts
// the commas and keeps nothing but the text.
class TJsonWriter {
 public:
  TJsonWriter& BeginObject();
  TJsonWriter& EndObject();
  TJsonWriter& BeginArray();
  TJsonWriter& EndArray();
  TJsonWriter& Key(std::string_view key);
  TJsonWriter& String(std::string_view value);
  TJsonWriter& Number(double value);  // written without exponent, up to 3 decimals
  TJsonWriter& Integer(long long value);
  TJsonWriter& Bool(bool value);
  TJsonWriter& Null();
  // Two members: NAME (the bytes as text when they are UTF-8, else their
  // base64) and NAME_encoding ("text" or "base64").
  TJsonWriter& Bytes(std::string_view name, std::string_view bytes);
  const std::string& Text() const { return text_; }

 private:
  void Separate();
  std::string text_;
  bool first_ = true;  // no value yet in the open container
  bool afterKey_ = false;
};

}  // namespace halvorn
