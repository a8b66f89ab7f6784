#pragma once
// English sentence for a certificate verification result code.
#include <cstdint>
#include <string>

namespace halvorn {

// The text for an OpenSSL verification result (0 = verified); codes without
// a text give "<undefined code>".
std::string VerifyResultText(std::int32_t code);

}  // namespace halvorn
