#pragma once
// Other views of an answer's body, beside the bytes as they came: a hex dump
// for bodies that are not text, and the body with its gzip or deflate
// content coding undone.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "net/failure.h"

namespace halvorn {

// Sixteen bytes a line: the offset, the bytes in hex, and the bytes that
// are printable ASCII ("." for the rest). At most limit bytes of the body
// are dumped.
std::string HexDump(std::string_view bytes, std::uint64_t limit);

// The content coding the last Content-Encoding line names, in lower case
// ("gzip", "deflate", "br", ...); empty when there is none.
std::string ContentEncodingOf(const TLineList& headerLines);

// The body with a gzip or deflate coding undone (deflate as RFC 9110 means
// it, zlib-wrapped, or raw as some servers send it). A decoded body larger
// than limit bytes, a coding other than these two and broken data are
// failures with words; decoded holds what was decoded before the failure.
TFailure DecodeBody(std::string_view bytes, std::string_view coding, std::uint64_t limit, std::string& decoded);

}  // namespace halvorn
