#pragma once
// The nesting depth of each line a formatter began, by the byte offset where
// the line starts. Lines inside a token or a text kept as sent have no entry.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace halvorn {

class TLineDepths {
 public:
  void Reserve(std::size_t lines) {
    offsets_.reserve(lines);
    depths_.reserve(lines);
  }
  void Add(std::uint64_t lineStart, std::uint32_t depth) {
    offsets_.push_back(lineStart);
    depths_.push_back(depth);
    max_ = std::max(max_, depth);
  }
  // The depth of the line that starts at this offset, if the formatter began it.
  std::optional<std::uint32_t> At(std::uint64_t lineStart) const {
    const auto it = std::lower_bound(offsets_.begin(), offsets_.end(), lineStart);
    if (it == offsets_.end() || *it != lineStart) return std::nullopt;
    return depths_[static_cast<std::size_t>(it - offsets_.begin())];
  }
  std::uint32_t Max() const { return max_; }
  std::size_t Count() const { return offsets_.size(); }

 private:
  std::vector<std::uint64_t> offsets_;
  std::vector<std::uint32_t> depths_;
  std::uint32_t max_ = 0;
};

}  // namespace halvorn
