#pragma once
// How much of an answer's head the transport takes in before it gives up on
// the server. Each is well above what real servers send (curl allows 100 KiB
// per header line and 300 KiB per head), and each bounds the memory a server
// that never stops sending can make us hold.
#include <cstddef>

namespace halvorn {

// One line of a head: a status line, a header line, a chunk size line.
inline constexpr std::size_t kMaxHeadLineLength = std::size_t{1} << 20;  // 1 MiB
// All the lines of the head, interim answers included: their text in bytes,
// and their count (blank lines in front of a status line count too).
inline constexpr std::size_t kMaxHeadSize = std::size_t{16} << 20;  // 16 MiB
inline constexpr std::size_t kMaxHeadLines = 100000;
// Interim (1xx) answers in front of the final one.
inline constexpr int kMaxInterimAnswers = 100;

// What ResultString says when one of them is passed.
inline constexpr char kHeadLineTooLong[] = "Response header line too long";
inline constexpr char kChunkLineTooLong[] = "Chunk size line too long";
inline constexpr char kHeadTooLarge[] = "Response header too large";
inline constexpr char kTooManyHeadLines[] = "Too many response header lines";
inline constexpr char kTooManyInterim[] = "Too many interim responses";

// The body's taker (a sink) could not take more of it.
inline constexpr char kSinkRefused[] = "The answer could not be passed on";

// Framing that cannot be trusted.
inline constexpr char kBadChunkSize[] = "Invalid chunk size";
inline constexpr char kBadContentLength[] = "Invalid Content-Length";
inline constexpr char kConflictingContentLength[] = "Conflicting Content-Length values";

}  // namespace halvorn
