/*
 * Splits each byte into two nibbles that index the digit table.
 */
#include "base/hex.h"

namespace halvorn {

namespace {
constexpr std::string_view kHexDigits = "0123456789abcdef";
}  // namespace

std::string ByteToHex(std::uint8_t byte) { return {kHexDigits[byte >> 4], kHexDigits[byte & 0x0f]}; }

std::string BytesToHex(std::string_view bytes, bool separated) {
  std::string out;
  // Three separated bytes take 3 * 3 - 1 = 8 characters; the empty case is kept apart because 0 -
  // 1 would wrap around.
  out.reserve(separated && !bytes.empty() ? 3 * bytes.size() - 1 : 2 * bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (separated && i > 0) out += ':';
    out += ByteToHex(static_cast<std::uint8_t>(bytes[i]));
  }
  return out;
}

}  // namespace halvorn
