#pragma once
// Where the password comes from when it is not on the command line: the
// terminal, asked without echo, or the first line of standard input.
#include <cstdio>
#include <string>

namespace halvorn::cli {

// Writes the prompt to the terminal at ttyPath, reads one line with echo
// off and puts the echo back (also when Ctrl+C ends the process meanwhile).
// False when there is no terminal to ask on, or when the line is longer
// than kMaxPasswordLine: then refusal (when given) says so.
bool PromptPassword(const std::string& ttyPath, const std::string& prompt, std::string& password,
                    std::string* refusal = nullptr);

// The whole first line of the stream without its line end (LF or CR LF).
// False when the stream ends before any byte, or when the line is longer
// than kMaxPasswordLine: then refusal (when given) says so; a password is
// never cut.
bool ReadPasswordLine(std::FILE* in, std::string& password, std::string* refusal = nullptr);

// Longest password line read, in bytes.
inline constexpr std::size_t kMaxPasswordLine = 64 * 1024;

}  // namespace halvorn::cli
