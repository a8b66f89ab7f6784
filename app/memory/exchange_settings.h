#pragma once
// The window's bounds on an exchange, as the Preferences set them and the
// settings store keeps them: the deadline of the whole exchange (default
// 90 s) and the most body the window keeps (default 1 GiB).
#include <cstdint>

namespace halvorn {

struct TExchangeSettings {
  std::int32_t TimeoutMs = 90000;
  std::uint64_t MaxBodySize = std::uint64_t{1} << 30;
};

}  // namespace halvorn
