#pragma once
// Where the password comes from when it is not on the command line: the
// terminal, asked without echo, or the first line of standard input.
#include <cstdio>
#include <string>

namespace halvorn::cli {

// Writes the prompt to the terminal at ttyPath, reads one line with echo
// off and puts the echo back (also when Ctrl+C ends the process meanwhile).
// Empty on success; otherwise why there is no password, in words: no
// terminal to ask on (or no line from it), or a line longer than
// kMaxPasswordLine.
std::string PromptPassword(const std::string& ttyPath, const std::string& prompt, std::string& password);

// The whole first line of the stream without its line end (LF or CR LF).
// Empty on success; otherwise why there is no password, in words: the
// stream ended before any byte, or the line is longer than
// kMaxPasswordLine (a password is never cut).
std::string ReadPasswordLine(std::FILE* in, std::string& password);

// Longest password line read, in bytes.
inline constexpr std::size_t kMaxPasswordLine = 64 * 1024;

}  // namespace halvorn::cli
