/*
 * Turns bytes into QStrings and maps byte offsets to the UTF-16 units shown for them.
 * ValidSequence decides what counts as one character for the fallback decoding, the unit counts
 * and the boundary steps, so these must keep using the same rule. Decoding tries Qt's decoder on
 * everything first and goes through the bytes sequence by sequence only after an error.
 */
#include "app/lineview/memo_text.h"

#include <cstdint>
#include <cstring>

#include <QStringDecoder>

namespace halvorn {
namespace {

// Length of the valid UTF-8 sequence at the start of s, 0 when there is none
// (overlong forms, surrogates and values above U+10FFFF are not valid).
std::size_t ValidSequence(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return i < s.size() && b(i) >= lo && b(i) <= hi;
  };
  // Reads the first byte unchecked, so s must not be empty. Later bytes go through cont, which
  // makes a sequence cut off by the end of s count as invalid.
  const unsigned c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // The second byte has a narrower range after some lead bytes: after E0 it starts at A0 to
    // exclude overlong forms, after ED it stops at 9F to exclude surrogates.
    const unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = c == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

void AppendWithFallback(QString& out, std::string_view bytes) {
  std::size_t runStart = 0;
  std::size_t i = 0;
  const auto flush = [&] { out += QString::fromUtf8(bytes.data() + runStart, static_cast<qsizetype>(i - runStart)); };
  while (i < bytes.size()) {
    const std::size_t n = ValidSequence(bytes.substr(i));
    if (n > 0) {
      i += n;
      continue;
    }
    // The valid run before the stray byte has to go out first to keep the order. For 'a', FF, 'b'
    // this writes "a", then U+00FF, and the last flush writes "b".
    flush();
    out += QChar(static_cast<unsigned char>(bytes[i]));
    runStart = ++i;
  }
  flush();
}

// Stateless makes a sequence cut off at the end of the input an error instead of carrying it into
// the next call, which matters when lines are decoded one by one. ConvertInitialBom keeps a
// leading byte order mark as a character, as Units16 counts it.
constexpr auto kDecoderFlags = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

}  // namespace

std::size_t Units16(std::string_view bytes) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    // Runs of ASCII, eight bytes at a time: one unit each. Wrapping a large
    // body counts the units of every line.
    std::uint64_t word;
    // The mask tests the top bit of all eight bytes at once; memcpy allows the read at an
    // unaligned address.
    while (i + 8 <= bytes.size() && (std::memcpy(&word, bytes.data() + i, 8), (word & 0x8080808080808080u) == 0))
      i += 8, units += 8;
    if (i == bytes.size()) break;
    const std::size_t n = ValidSequence(bytes.substr(i));
    // Four-byte sequences need a surrogate pair, hence two units. An invalid byte counts as one
    // unit, and the next line steps over it by one byte so that the loop advances.
    units += n == 4 ? 2 : 1;
    i += n == 0 ? 1 : n;
  }
  return units;
}

std::size_t ByteOfUnit(std::string_view bytes, std::size_t unit) {
  std::size_t units = 0;
  std::size_t i = 0;
  // A unit in the middle of a surrogate pair rounds up: for a single four-byte character, unit 1
  // returns 4.
  while (i < bytes.size() && units < unit) {
    const std::size_t n = ValidSequence(bytes.substr(i));
    units += n == 4 ? 2 : 1;
    i += n == 0 ? 1 : n;
  }
  return i;
}

std::size_t NextBoundary(std::string_view bytes, std::size_t offset) {
  if (offset >= bytes.size()) return bytes.size();
  const std::size_t n = ValidSequence(bytes.substr(offset));
  return offset + (n == 0 ? 1 : n);
}

std::size_t PreviousBoundary(std::string_view bytes, std::size_t offset) {
  // A sequence is at most four bytes long: try the longest one that ends here.
  for (std::size_t back = std::min<std::size_t>(offset, 4); back > 1; --back) {
    // The sequence must fill the whole stretch up to offset; a shorter one at its start does not
    // count.
    if (ValidSequence(bytes.substr(offset - back, back)) == back) return offset - back;
  }
  return offset == 0 ? 0 : offset - 1;
}

QString BytesToQString(std::string_view bytes) {
  QStringDecoder decoder(QStringConverter::Utf8, kDecoderFlags);
  QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!decoder.hasError()) return text;
  text.clear();
  AppendWithFallback(text, bytes);
  return text;
}

std::string QStringToBytes(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

TMemoText LinesToMemoText(const TLineList& lines) {
  TMemoText memo;
  if (lines.empty()) return memo;
  qsizetype total = 0;
  for (const auto& line : lines) total += static_cast<qsizetype>(line.size()) + 1;

  // Fast path: decode every line straight into one buffer; UTF-16 never needs
  // more code units than UTF-8 has bytes.
  QStringDecoder decoder(QStringConverter::Utf8, kDecoderFlags);
  // appendToBuffer does not check for room, so the buffer gets its full size beforehand and is cut
  // to the written length afterwards.
  memo.Text.resize(total);
  QChar* const begin = memo.Text.data();
  QChar* out = begin;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) *out++ = QLatin1Char('\n');
    out = decoder.appendToBuffer(out, QByteArrayView(lines[i].data(), static_cast<qsizetype>(lines[i].size())));
  }
  if (!decoder.hasError()) {
    memo.Text.truncate(out - begin);
    return memo;
  }

  // One invalid byte in any line sends all lines through the fallback, starting afresh.
  memo.Text.clear();
  memo.Bytes.reserve(total);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      memo.Text += QLatin1Char('\n');
      memo.Bytes += '\n';
    }
    AppendWithFallback(memo.Text, lines[i]);
    memo.Bytes.append(lines[i].data(), static_cast<qsizetype>(lines[i].size()));
  }
  return memo;
}

}  // namespace halvorn
