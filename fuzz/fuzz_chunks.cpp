// The chunk decoder against a plain reading of the same rules: the input's
// first bytes choose the sizes of the reads, the body limit and the size
// line limit, the rest describes the stream. Fed read by read, as the socket lays
// bytes into the decoder's parts, the decoder must give the body, the end
// and the bytes after the last chunk that one pass over the whole stream
// gives.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "http/chunk_decoder.h"
#include "tests/fixtures/chunk_feed.h"

namespace {

using halvorn::ChunkSize;
using halvorn::TChunkDecoder;
using TState = TChunkDecoder::TState;

struct Result {
  std::string body;
  TState state = TState::Reading;
  std::string after;  // once Ended: what follows the last size line
};

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// One pass: empty lines before a size line are passed over, a size line
// ends at CR or LF, CR LF is one line end, then the chunk's data.
Result Plain(std::string_view s, std::size_t limit, std::size_t max_line) {
  Result r;
  std::size_t pos = 0;
  for (;;) {
    while (pos < s.size() && IsLineEnd(s[pos])) ++pos;
    std::size_t end = pos;
    while (end < s.size() && !IsLineEnd(s[end])) ++end;
    if (max_line > 0 && end - pos > max_line) {
      r.state = TState::LineTooLong;
      return r;
    }
    if (end == s.size()) return r;
    const auto size = ChunkSize(s.substr(pos, end - pos));
    if (!size) {
      r.state = TState::BadSize;
      return r;
    }
    pos = end + 1;
    if (s[end] == '\r' && pos < s.size() && s[pos] == '\n') ++pos;
    if (*size == 0) {
      r.state = TState::Ended;
      r.after = s.substr(pos);
      return r;
    }
    if (s[end] == '\r' && pos == s.size()) return r;  // the LF may still come
    const std::size_t room = limit - r.body.size();
    const std::size_t data = std::min<std::uint64_t>({*size, s.size() - pos, room});
    r.body.append(s.substr(pos, data));
    pos += data;
    if (data < *size) return r;
  }
}

// The stream from the input: a byte 0x00-0x3f takes that many following
// bytes as they are (any framing at all); 0x40-0x7f is a chunk of 128 to
// 8192 bytes framed with CR LF, 0x80-0xbf one framed with CR alone, whose
// data starts with the next input byte; 0xc0-0xff repeats the last chunk up
// to 64 times. Chunks large and even enough for the decoder's guesses are
// then easy to reach.
std::string Stream(std::string_view input) {
  constexpr std::size_t kMostBytes = 256u << 10;  // so that a run stays quick
  std::string out, chunk;
  for (std::size_t i = 0; i < input.size() && out.size() < kMostBytes;) {
    const auto b = static_cast<unsigned char>(input[i++]);
    const std::size_t n = b & 0x3f;
    if (b < 0x40) {
      out += input.substr(i, n);
      i += n;
    } else if (b < 0xc0) {
      const std::size_t size = (n + 1) * 128;
      char line[32];
      std::snprintf(line, sizeof line, b < 0x80 ? "%zx\r\n" : "%zx\r", size);
      chunk = line;
      chunk += i < input.size() ? input[i++] : 'd';
      for (std::size_t k = 1; k < size; ++k) chunk += static_cast<char>('a' + (k * 7 + size) % 26);
      chunk += "\r\n";
      out += chunk;
    } else {
      for (std::size_t k = 0; k <= n; ++k) out += chunk;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::vector<std::size_t> reads = {1 + std::size_t{data[0]} * 37, 1 + std::size_t{data[1]}};
  const std::size_t limit = data[2] == 0 ? SIZE_MAX : std::size_t{data[2]} * 997;
  const std::size_t max_line = data[3] % 64;
  const std::string stream = Stream(std::string_view(reinterpret_cast<const char*>(data) + 4, size - 4));
  const Result plain = Plain(stream, limit, max_line);
  const auto fed = halvorn::testing::FeedChunks(stream, reads, limit, max_line, 1u << 16);
  if (fed.body != plain.body || fed.state != plain.state) std::abort();
  if (fed.state == TState::Ended && fed.after != plain.after) std::abort();
  return 0;
}
