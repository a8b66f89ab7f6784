#pragma once
// The window's bounds on an exchange, from the user's settings file
// (~/.config/halvorn/halvorn.conf, group [Exchange]):
//   TimeoutSeconds  the deadline of the whole exchange (default 90)
//   BodyLimitMiB    the most body the window keeps (default 1024)
#include <cstdint>

namespace halvorn {

struct TExchangeSettings {
  std::int32_t TimeoutMs = 90000;
  std::uint64_t MaxBodySize = std::uint64_t{1} << 30;
};

// The settings, each falling back to its default when missing or unusable.
TExchangeSettings LoadExchangeSettings();
// Writes both, as the Preferences dialog sets them.
void SaveExchangeSettings(const TExchangeSettings& settings);

}  // namespace halvorn
