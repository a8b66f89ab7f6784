#pragma once
// The moment by which a whole exchange must be over. Every wait of the
// exchange (looking the host up, connecting, sending, receiving) is cut to
// what is left of it.
#include <algorithm>
#include <chrono>

namespace halvorn {

using TDeadline = std::chrono::steady_clock::time_point;  // TDeadline{}: none

// A wait of timeout_ms (< 0: without limit) cut to what is left before the
// deadline; 0 once it has passed.
inline int WaitWithin(TDeadline deadline, int timeout_ms) {
  if (deadline == TDeadline{}) return timeout_ms;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  const int bounded = static_cast<int>(std::clamp<long long>(left, 0, 0x7fffffff));
  return timeout_ms < 0 ? bounded : std::min(timeout_ms, bounded);
}

inline bool Passed(TDeadline deadline) {
  return deadline != TDeadline{} && std::chrono::steady_clock::now() >= deadline;
}

}  // namespace halvorn
