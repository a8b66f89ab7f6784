// The main window's URI parse on arbitrary text: a value or EConvertError, nothing else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/uri.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    halvorn::ParseURI(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const halvorn::EConvertError&) {
  }
  return 0;
}
