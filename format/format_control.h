#pragma once
// How a formatting running on another thread is followed and stopped: the
// thread that shows it reads the progress and raises the cancel flag; the
// formatter reports as it goes and gives up at its next report once the flag
// is up.
#include <atomic>
#include <cstddef>

namespace halvorn {

struct TFormatControl {
  std::atomic<bool> Cancel{false};
  std::atomic<int> Permille{0};  // how far the work is, 0..1000

  // Reports `done` of `total` as the stretch [from, to] of the permille scale;
  // false once cancelled.
  bool Report(std::size_t done, std::size_t total, int from, int to) {
    const int at = total == 0 ? to : from + static_cast<int>((to - from) * (static_cast<double>(done) / total));
    Permille.store(at, std::memory_order_relaxed);
    return !Cancel.load(std::memory_order_relaxed);
  }
};

// Reports every `stride` bytes of input, so the checks cost nothing measurable.
class TProgressTicker {
 public:
  TProgressTicker(TFormatControl* control, std::size_t total, int from, int to)
      : control_(control), total_(total), from_(from), to_(to) {}
  // False when the work is to stop.
  bool At(std::size_t done) {
    if (control_ == nullptr || done < next_) return true;
    next_ = done + kStride;
    return control_->Report(done, total_, from_, to_);
  }

 private:
  static constexpr std::size_t kStride = 64 * 1024;
  TFormatControl* control_;
  std::size_t total_;
  int from_, to_;
  std::size_t next_ = 0;
};

}  // namespace halvorn
