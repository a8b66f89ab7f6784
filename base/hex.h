#pragma once
// Bytes as lowercase hexadecimal: Digest hashes unseparated, fingerprints
// with ":" between bytes.
#include <cstdint>
#include <string>
#include <string_view>

namespace halvorn {

// Two lowercase hexadecimal digits, high nibble first.
std::string ByteToHex(std::uint8_t byte);
// Lowercase hexadecimal, two digits per byte; with separated, ":" between bytes.
std::string BytesToHex(std::string_view bytes, bool separated);

}  // namespace halvorn
