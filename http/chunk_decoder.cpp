#include "http/chunk_decoder.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/text.h"

namespace halvorn {

namespace {

// Framing longer than this is not guessed; with kMaxGuesses it fills kGuessRoom.
constexpr std::size_t kMaxGuessFraming = 64;
constexpr std::size_t kMaxGuesses = TChunkDecoder::kGuessRoom / kMaxGuessFraming;
// Below this a chunk's data is cheaper to move than a read's parts are to lay out.
constexpr std::uint64_t kMinGuessSize = 4096;
constexpr unsigned kMaxBackoff = 64;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

std::optional<std::uint64_t> ChunkSize(std::string_view line) {
  const std::string text = Trim(SeparateLeft(Trim(SeparateLeft(line, " ")), ";"));
  std::uint64_t size = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size, 16);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return size;
}

TChunkDecoder::TChunkDecoder(std::size_t maxLineLength) : max_line_(maxLineLength), scratch_(kGuessRoom) {}

std::span<const iovec> TChunkDecoder::Plan(char* base, std::size_t end, std::size_t ask, std::size_t limit) {
  parts_.clear();
  guessed_ = data_first_ = false;
  const std::size_t room = std::min(ask, limit > end ? limit - end : 0);  // data this read may place
  // Between chunks, the framing read so far must be the start of the guess.
  const bool framing_begun = data_left_ == 0 && framing_whole_ && guess_framing_.starts_with(framing_);
  if (state_ == TState::Reading && !guess_framing_.empty() && room > 0 && plain_reads_ == 0 &&
      (data_left_ > 0 || framing_begun) && data_left_ < room) {
    std::size_t placed = static_cast<std::size_t>(data_left_);
    if (placed > 0) parts_.push_back({base + end, placed});
    data_first_ = placed > 0;
    const std::size_t framing = guess_framing_.size();
    first_framing_ = data_first_ ? framing : framing - framing_.size();
    for (std::size_t k = 0; k < kMaxGuesses && placed < room; ++k) {
      const std::size_t data = static_cast<std::size_t>(std::min<std::uint64_t>(guess_size_, room - placed));
      parts_.push_back({scratch_.data() + k * framing, k == 0 ? first_framing_ : framing});
      parts_.push_back({base + end + placed, data});
      placed += data;
    }
    guessed_ = true;
  } else {
    if (plain_reads_ > 0) --plain_reads_;
    parts_.push_back({base + end, ask});
  }
  return parts_;
}

std::size_t TChunkDecoder::Take(char* base, std::size_t end, std::size_t got, std::size_t limit) {
  if (!guessed_) return Walk(base, end, end, end + got, limit);
  std::size_t part = 0;
  if (data_first_) {
    const std::size_t data = std::min(got, parts_[0].iov_len);
    end += data;
    got -= data;
    data_left_ -= data;
    if (data_left_ == 0) EndOfData();
    part = 1;
  }
  for (; got > 0; part += 2) {
    // The first guess may complete framing an earlier read began.
    const std::size_t framing = parts_[part].iov_len;
    const std::size_t seen = std::min(got, framing);
    const char* const guess = guess_framing_.data() + guess_framing_.size() - framing;
    const bool same = std::memcmp(parts_[part].iov_base, guess, seen) == 0;
    if (!same || seen < framing) {
      if (!same) {
        backoff_ = std::min(2 * backoff_ + 1, kMaxBackoff);
        plain_reads_ = backoff_;
      }
      LayOut(base, end, part, got);
      return Walk(base, end, end, end + got, limit);
    }
    got -= framing;
    line_.clear();
    StartChunk(guess_size_);
    const std::size_t data = std::min(got, parts_[part + 1].iov_len);
    end += data;
    got -= data;
    data_left_ -= data;
    if (data_left_ == 0) EndOfData();
  }
  backoff_ = 0;
  return end;
}

void TChunkDecoder::LayOut(char* base, std::size_t end, std::size_t first, std::size_t got) const {
  // Parts before `last` are full; each part's bytes go after those of the
  // parts before it. Back to front, so that no byte is overwritten before
  // it has moved: every data part moves up, never down.
  std::size_t last = first, in_last = got;
  while (in_last > parts_[last].iov_len) in_last -= parts_[last++].iov_len;
  std::size_t at = end + got;
  for (std::size_t part = last + 1; part-- > first;) {
    const std::size_t count = part == last ? in_last : parts_[part].iov_len;
    at -= count;
    std::memmove(base + at, parts_[part].iov_base, count);
  }
}

std::size_t TChunkDecoder::Walk(char* base, std::size_t end, std::size_t at, std::size_t stop, std::size_t limit) {
  while (at < stop && state_ == TState::Reading) {
    if (data_left_ == 0) {
      at = TakeFraming(base, at, stop);
      continue;
    }
    if (end >= limit) break;
    const std::size_t data =
        static_cast<std::size_t>(std::min<std::uint64_t>(data_left_, std::min(stop - at, limit - end)));
    if (at != end) std::memmove(base + end, base + at, data);
    end += data;
    at += data;
    data_left_ -= data;
    if (data_left_ == 0) EndOfData();
  }
  if (state_ == TState::Ended) {
    rest_at_ = at;
    rest_end_ = stop;
  }
  return end;
}

std::size_t TChunkDecoder::TakeFraming(const char* base, std::size_t at, std::size_t stop) {
  switch (phase_) {
    case TPhase::BeforeLine: {
      const std::size_t from = at;
      while (at < stop && IsLineEnd(base[at])) ++at;
      Record(base + from, at - from);
      if (at < stop) phase_ = TPhase::Line;
      return at;
    }
    case TPhase::Line: {
      const std::size_t from = at;
      while (at < stop && !IsLineEnd(base[at])) ++at;
      line_.append(base + from, at - from);
      Record(base + from, at - from);
      if (max_line_ > 0 && line_.size() > max_line_) {
        state_ = TState::LineTooLong;
        return at;
      }
      if (at == stop) return at;
      const char line_end = base[at++];
      Record(&line_end, 1);
      const std::optional<std::uint64_t> size = ChunkSize(line_);
      line_.clear();
      if (!size) {
        state_ = TState::BadSize;
        return at;
      }
      pending_size_ = *size;
      if (line_end == '\n') {
        Learn(pending_size_);
        StartChunk(pending_size_);
      } else if (at < stop || pending_size_ > 0) {
        phase_ = TPhase::AfterCr;
      } else {
        // The last size line's CR LF may be split: a LF that comes later is its own.
        pending_lf_ = true;
        StartChunk(0);
      }
      return at;
    }
    case TPhase::AfterCr:
      if (base[at] == '\n') Record(base + at++, 1);
      Learn(pending_size_);
      StartChunk(pending_size_);
      return at;
  }
  return at;
}

void TChunkDecoder::Learn(std::uint64_t size) {
  // Framing that came whole since the last data, ended by LF, before a
  // chunk worth placing: the next chunks are guessed to repeat it.
  if (!framing_whole_ || size == 0) return;
  if (framing_.back() == '\n' && size >= kMinGuessSize) {
    guess_framing_ = framing_;
    guess_size_ = size;
  } else {
    guess_framing_.clear();
  }
}

void TChunkDecoder::StartChunk(std::uint64_t size) {
  phase_ = TPhase::BeforeLine;
  if (size == 0) {
    state_ = TState::Ended;
    return;
  }
  framing_.clear();
  framing_whole_ = false;
  data_left_ = size_ = size;
}

void TChunkDecoder::EndOfData() {
  phase_ = TPhase::BeforeLine;
  framing_.clear();
  framing_whole_ = true;
}

void TChunkDecoder::Record(const char* bytes, std::size_t count) {
  if (!framing_whole_) return;
  if (framing_.size() + count > kMaxGuessFraming) {
    framing_whole_ = false;
    framing_.clear();
    guess_framing_.clear();
    return;
  }
  framing_.append(bytes, count);
}

}  // namespace halvorn
