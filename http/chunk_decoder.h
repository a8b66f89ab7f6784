#pragma once
// Takes the chunked framing (RFC 9112 7.1) out of a body as it is received
// straight into the body's own buffer: chunk data stays where it landed, or
// moves down over the framing that came before it in the same read.
//
// Each read is laid out by Plan and taken in by Take. Where the framing
// between chunks has been repeating (the same size line, the same size),
// Plan lays the read out so that the next chunks' data lands in place with
// their framing guessed into scratch room; Take checks each guess, and at
// the first one that fails lays the rest of the read out as it came and
// walks it. So the data of a server's evenly sized chunks is never moved.
//
// The line rules are the socket's for a size line: bytes up to CR or LF,
// CR LF one line end, and an LF ending the line so that a CR after it is
// data; empty lines before a size line (the one after each chunk's data)
// are passed over. The trailer after the last chunk is not read.
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvorn {

// The size on a chunk size line, before any blank or extension:
// hexadecimal that fits 64 bits, else nullopt.
std::optional<std::uint64_t> ChunkSize(std::string_view line);

class TChunkDecoder {
 public:
  enum class TState { Reading, Ended, BadSize, LineTooLong };

  // maxLineLength: the longest size line taken, line end excluded; 0 for no limit.
  explicit TChunkDecoder(std::size_t maxLineLength);

  // Room past the body's end that a read may need beyond what it asks for:
  // the framing guessed into scratch is laid into the body when a guess fails.
  static constexpr std::size_t kGuessRoom = 8192;

  // The parts of the next read into base past the body's end: ask bytes at
  // most, and data parts that never pass limit (the body's last allowed end).
  // base must have room for end + ask + kGuessRoom bytes.
  std::span<const iovec> Plan(char* base, std::size_t end, std::size_t ask, std::size_t limit);
  // Takes in the got bytes the read laid into the parts of the last Plan;
  // returns the body's new end. Data past limit is left out: DataLeft()
  // then says that the body was going past it.
  std::size_t Take(char* base, std::size_t end, std::size_t got, std::size_t limit);

  TState State() const { return state_; }
  // Bytes of the current chunk still to come.
  std::uint64_t DataLeft() const { return data_left_; }
  // Bytes of the current chunk taken in so far.
  std::uint64_t ChunkTaken() const { return size_ - data_left_; }
  // The size of the last chunk announced; 0 before the first.
  std::uint64_t LastSize() const { return size_; }
  // Once Ended: the bytes the last read brought after the last size line
  // (the trailer), for the socket to keep, and the second half of that
  // line's end when it may still arrive.
  std::string_view Rest(const char* base) const { return {base + rest_at_, rest_end_ - rest_at_}; }
  char PendingLineEnd() const { return pending_lf_ ? '\n' : 0; }

 private:
  enum class TPhase { BeforeLine, Line, AfterCr };
  // Walks received bytes [at, stop) of base after the body's end.
  std::size_t Walk(char* base, std::size_t end, std::size_t at, std::size_t stop, std::size_t limit);
  // Takes framing bytes from [at, stop); returns where it stopped.
  std::size_t TakeFraming(const char* base, std::size_t at, std::size_t stop);
  // Takes the framing just read as the guess for the next chunks, or drops the guess.
  void Learn(std::uint64_t size);
  void StartChunk(std::uint64_t size);
  void EndOfData();
  void Record(const char* bytes, std::size_t count);
  // Lays the bytes of a guessed read from part `first` on into the body in
  // the order they came; `got` of them arrived.
  void LayOut(char* base, std::size_t end, std::size_t first, std::size_t got) const;

  std::size_t max_line_;
  TState state_ = TState::Reading;
  TPhase phase_ = TPhase::BeforeLine;
  std::uint64_t data_left_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t pending_size_ = 0;  // announced by a line whose CR may be followed by LF
  std::string line_;                // the size line so far
  std::size_t rest_at_ = 0, rest_end_ = 0;
  bool pending_lf_ = false;

  // The framing since the last chunk's data, while short, and the guess it gives.
  std::string framing_;
  bool framing_whole_ = false;  // framing_ holds all of it, from the end of data
  std::string guess_framing_;
  std::uint64_t guess_size_ = 0;
  // The layout of the last Plan.
  std::vector<iovec> parts_;
  std::vector<char> scratch_;
  bool guessed_ = false;
  bool data_first_ = false;        // parts_[0] is the rest of the current chunk
  std::size_t first_framing_ = 0;  // bytes of the first guess: what the framing lacks
  // After a failed guess this many reads are laid out plainly; each failure in a row doubles it.
  unsigned plain_reads_ = 0;
  unsigned backoff_ = 0;
};

}  // namespace halvorn
