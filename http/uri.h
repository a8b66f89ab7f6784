#pragma once
// A small URI parser: the scheme, the authority's host and port, and the rest.
// Only what the URL check needs; it does not validate or decode anything.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace halvorn {

// Raised when a text that must be a number is not one.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TURI {
  std::string Protocol;  // the scheme as written, without the ':'
  std::string Host;      // without the brackets of an IPv6 literal
  std::int32_t Port = 0;  // 0 when the authority names none
  std::string Rest;      // everything after the authority (path, query, fragment)
};

// The scheme is the text before the first ':' when every byte of it is an
// ASCII letter, digit, '+', '-' or '.'; otherwise the scheme is empty and the
// whole text counts as the rest. An authority ("//" after the scheme) whose
// host is followed by ':' must carry a decimal port: anything else, an empty
// port included, throws EConvertError.
TURI ParseURI(std::string_view text);

}  // namespace halvorn
