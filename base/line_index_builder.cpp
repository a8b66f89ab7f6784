#include "base/line_index_builder.h"

#include <algorithm>
#include <cstring>

namespace halvorn {

void TLineIndexBuilder::StartOver(std::string_view text) {
  *this = TLineIndexBuilder(index_.lfOnly_);
  data_ = text.data();
}

std::size_t TLineIndexBuilder::NextOf(std::string_view text, std::size_t& at, bool& found, char c, std::size_t from) {
  if (found && at >= from) return at;
  // Not found before: nothing up to `at` holds c, so the search goes on from there.
  const std::size_t start = found ? from : std::max(at, from);
  const void* hit = start < text.size() ? std::memchr(text.data() + start, c, text.size() - start) : nullptr;
  found = hit != nullptr;
  at = found ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
  return at;
}

void TLineIndexBuilder::BeginLine(std::uint64_t start) {
  const std::size_t line = index_.count_++;
  if (line % TLineIndex::kBlock == 0) {
    if (line > 0) CloseBlock(TLineIndex::kBlock, start);
    index_.blockStarts_.push_back(start);
  }
  block_[line % TLineIndex::kBlock] = start;
}

void TLineIndexBuilder::CloseBlock(std::size_t lines, std::uint64_t next) {
  constexpr std::size_t kInner = TLineIndex::kBlock - 1;
  if (next - block_[0] <= TLineIndex::kScanSpan) {
    index_.innerAt_.push_back(TLineIndex::kScanned);
    return;
  }
  auto& inner = index_.innerStarts_;
  index_.innerAt_.push_back(static_cast<std::uint32_t>(inner.size() / kInner));
  inner.insert(inner.end(), block_.begin() + 1, block_.end());
  // A last block of fewer lines: the missing starts are the text's end.
  std::fill(inner.end() - static_cast<std::ptrdiff_t>(TLineIndex::kBlock - lines), inner.end(), next);
}

void TLineIndexBuilder::Add(std::string_view text) {
  if (text.data() != data_ || text.size() < seen_) StartOver(text);
  const std::size_t size = text.size();
  // The next CR and the next LF are each searched only past the previous
  // find, so every byte is searched at most once per kind: linear for any
  // mix of line ends, however the text arrives.
  for (;;) {
    if (crEnded_) {
      if (next_ == size) break;  // whether an LF follows the CR is still to come
      if (text[next_] == '\n') ++next_;
      crEnded_ = false;
    }
    if (!open_) {
      if (next_ == size) break;  // a final break adds no line
      BeginLine(next_);
      open_ = true;
    }
    const std::size_t cr = index_.lfOnly_ ? size : NextOf(text, cr_, crFound_, '\r', next_);
    const std::size_t lf = NextOf(text, lf_, lfFound_, '\n', next_);
    const std::size_t brk = std::min(cr, lf);
    if (brk == size) break;  // the open line goes on in what comes next
    index_.widest_ = std::max(index_.widest_, brk - next_);
    open_ = false;
    next_ = brk + 1;
    if (brk == cr) {
      if (next_ == size) {
        crEnded_ = true;
        break;
      }
      if (text[next_] == '\n') ++next_;
    }
  }
  seen_ = size;
}

TLineIndex TLineIndexBuilder::Finish(std::string_view text) {
  Add(text);
  const bool lfOnly = index_.lfOnly_;
  if (text.empty()) {
    *this = TLineIndexBuilder(lfOnly);
    TLineIndex empty;
    empty.lfOnly_ = lfOnly;
    return empty;
  }
  const std::size_t size = text.size();
  if (open_) {
    index_.openEnd_ = true;
    index_.widest_ = std::max(index_.widest_, size - next_);
  }
  CloseBlock((index_.count_ - 1) % TLineIndex::kBlock + 1, size);
  index_.blockStarts_.push_back(size);
  index_.size_ = size;
  TLineIndex index = std::move(index_);
  *this = TLineIndexBuilder(lfOnly);
  return index;
}

}  // namespace halvorn
