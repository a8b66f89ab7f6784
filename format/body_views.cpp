/*
 * Turns a body into other readable forms: a hex dump, or the data with its gzip or deflate coding
 * undone through zlib. ContentEncodingOf picks the coding's name out of the header lines in the
 * lower-case spelling that DecodeBody compares with, so the two are meant to be called in that
 * order. DecodeBody maps the name to a zlib window setting, and Inflate then does the decoding in
 * a loop. The limits bound how much is dumped or decoded, and no state is kept between calls.
 */
#include "format/body_views.h"

#include <zlib.h>

#include <algorithm>

namespace halvorn {

std::string HexDump(std::string_view bytes, std::uint64_t limit) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), limit));
  std::string dump;
  dump.reserve(size / 16 * 78 + 80);
  for (std::size_t line = 0; line < size; line += 16) {
    char offset[16];
    // Eight hex digits, highest first, from the low 32 bits of the offset: 0x1a0 gives "000001a0".
    for (int i = 7; i >= 0; --i) offset[7 - i] = kDigits[(line >> (4 * i)) & 0xf];
    dump.append(offset, 8);
    dump += "  ";
    const std::size_t end = std::min(size, line + 16);
    for (std::size_t at = line; at < line + 16; ++at) {
      if (at < end) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        dump += kDigits[byte >> 4];
        dump += kDigits[byte & 0xf];
        dump += ' ';
      } else {
        // A short last line is padded with three blanks per absent byte, so that its text column
        // lines up with the lines above.
        dump += "   ";
      }
      if (at == line + 7) dump += ' ';
    }
    dump += " |";
    for (std::size_t at = line; at < end; ++at) {
      const auto byte = static_cast<unsigned char>(bytes[at]);
      dump += byte >= 0x20 && byte < 0x7f ? static_cast<char>(byte) : '.';
    }
    dump += "|\n";
  }
  return dump;
}

std::string ContentEncodingOf(const TLineList& headerLines) {
  std::string coding;
  for (const std::string& line : headerLines) {
    // Each match overwrites the one before, so the last line wins. A list such as "gzip, br" stays
    // one string, which DecodeBody refuses.
    if (StartsWithNoCase(line, "Content-Encoding:")) coding = Trim(std::string_view(line).substr(17));
  }
  for (char& c : coding) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return coding;
}

namespace {

// windowBits as zlib reads them: 15 + 16 for a gzip stream, 15 for a zlib
// stream, -15 for raw deflate data.
TFailure Inflate(std::string_view bytes, int windowBits, std::uint64_t limit, std::string& decoded) {
  decoded.clear();
  z_stream stream{};
  if (inflateInit2(&stream, windowBits) != Z_OK)
    return {TFailureKind::OutOfMemory, "The decoder could not be started."};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  // A body past 4 GiB is handed over in pieces, as avail_in is 32 bits.
  std::size_t fed = 0;
  TFailure failure;
  int status = Z_OK;
  constexpr std::size_t kPiece = 1u << 20;
  while (status != Z_STREAM_END) {
    if (stream.avail_in == 0 && fed < bytes.size()) {
      const std::size_t piece = std::min<std::size_t>(bytes.size() - fed, 1u << 30);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + fed));
      stream.avail_in = static_cast<uInt>(piece);
      fed += piece;
    }
    const std::size_t have = decoded.size();
    if (have >= limit) {
      failure = {TFailureKind::BodyTooLarge,
                 "The decoded body passed the limit of " + std::to_string(limit) + " bytes and was cut there."};
      break;
    }
    // The check above leaves have below limit, so room is at least 1 and the output cannot grow
    // past limit. With a limit of 1500000 the first round offers 1048576 bytes and, if those are
    // filled, the next offers 451424.
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, limit - have));
    decoded.resize(have + room);
    stream.next_out = reinterpret_cast<Bytef*>(decoded.data() + have);
    stream.avail_out = static_cast<uInt>(room);
    status = inflate(&stream, Z_NO_FLUSH);
    // Drops the part of the room that inflate did not fill; the next round takes decoded.size() as
    // its write position.
    decoded.resize(have + (room - stream.avail_out));
    if (status == Z_STREAM_END) break;
    // Z_BUF_ERROR means that no progress was possible. With output room on offer and all input
    // fed, the data must be cut short; an empty body ends here too.
    if (status == Z_BUF_ERROR && stream.avail_in == 0 && fed >= bytes.size()) {
      failure = {TFailureKind::BadResponse, "The encoded body ends before its data does."};
      break;
    }
    if (status != Z_OK && status != Z_BUF_ERROR) {
      failure = {TFailureKind::BadResponse,
                 std::string("The encoded body is broken: ") + (stream.msg ? stream.msg : "unreadable data") + "."};
      break;
    }
  }
  // Every break above leads here, so zlib's state is released on failure as well, and decoded
  // keeps its partial output.
  inflateEnd(&stream);
  return failure;
}

}  // namespace

TFailure DecodeBody(std::string_view bytes, std::string_view coding, std::uint64_t limit, std::string& decoded) {
  if (coding == "gzip" || coding == "x-gzip") return Inflate(bytes, 15 + 16, limit, decoded);
  if (coding == "deflate") {
    // RFC 9110 section 8.4.1.2 means the zlib format; some servers send the
    // raw data alone, which a zlib header's check sum tells apart.
    const bool zlibWrapped =
        bytes.size() >= 2 && (static_cast<unsigned char>(bytes[0]) & 0x0f) == 8 &&
        ((static_cast<unsigned char>(bytes[0]) << 8) | static_cast<unsigned char>(bytes[1])) % 31 == 0;
    // Example: 0x78 0x9c has 8 in its low nibble, and 0x789c is 30876 = 31 * 996, so it counts as
    // wrapped.
    return Inflate(bytes, zlibWrapped ? 15 : -15, limit, decoded);
  }
  decoded.clear();
  return {TFailureKind::BadResponse,
          coding.empty() ? std::string("The answer names no content coding: the body is shown as it came.")
                         : "The content coding \"" + std::string(coding) +
                               "\" is not one this view decodes (gzip and deflate are)."};
}

}  // namespace halvorn
