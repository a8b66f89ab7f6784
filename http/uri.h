#pragma once
// The window's URI parse: the scheme, the authority's host and port, and the
// rest, as the one URL reader (http/url.h) reads them; a URL that reader
// refuses throws here.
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
  std::string Protocol;   // the scheme as written, without the ':'
  std::string Host;       // without the brackets of an IPv6 literal
  std::int32_t Port = 0;  // 0 when the authority names none
  std::string Rest;  // the request target after the authority ("/" when none); without an authority, all after the ":"
};

// The scheme is the text before the first ':' when every byte of it is an
// ASCII letter, digit, '+', '-' or '.'; otherwise the scheme is empty. A port
// that is not decimal within 0..65535 (an empty one included), a control
// byte anywhere or a blank in the authority throws EConvertError, whose
// message says why.
TURI ParseURI(std::string_view text);

}  // namespace halvorn
