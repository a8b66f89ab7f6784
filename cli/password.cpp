/*
 * Reads one password line from a terminal or a stream into the caller's string and returns an
 * empty text on success. Both readers store slightly more than the limit, drop the line end and
 * only then measure, so a line of exactly the limit plus CR LF still passes.
 */
#include "cli/password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "cli/interrupt.h"

namespace halvorn::cli {

namespace {

// Ends a read that passed the limit: the password is dropped, never cut.
std::string Refuse(std::string& password) {
  // clear() alone would only set the length to zero and leave the characters in the buffer.
  password.assign(password.size(), '\0');
  password.clear();
  return "the password line is longer than " + std::to_string(kMaxPasswordLine / 1024) + " KiB; refused";
}

constexpr char kNoTerminalText[] = "no terminal to ask for the password on; use --password-stdin";

void DropLineEnd(std::string& line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

std::string PromptPassword(const std::string& ttyPath, const std::string& prompt, std::string& password) {
  const int fd = open(ttyPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return kNoTerminalText;
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    close(fd);
    return kNoTerminalText;
  }
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // Still echoes the newline, so the cursor leaves the prompt line after Enter.
  quiet.c_lflag |= ECHONL;
  // Registered before the echo goes off, so that an interrupt from then on finds the settings to
  // put back.
  RestoreTerminalOnInterrupt(fd, &saved);
  tcsetattr(fd, TCSAFLUSH, &quiet);
  [[maybe_unused]] auto written = write(fd, prompt.data(), prompt.size());

  password.clear();
  bool gotLine = false;
  char c = 0;
  bool tooLong = false;
  for (;;) {
    const ssize_t n = read(fd, &c, 1);
    if (n <= 0) break;
    if (c == '\n') {
      gotLine = true;
      break;
    }
    // The stored text stops growing at 65537 bytes, one past the limit, however long the line is.
    if (password.size() == kMaxPasswordLine + 1) tooLong = true;  // read on to the line end
    if (!tooLong) password += c;
  }
  tcsetattr(fd, TCSAFLUSH, &saved);
  // Withdrawn while fd is still open and saved still exists.
  RestoreTerminalOnInterrupt(-1, nullptr);
  close(fd);
  DropLineEnd(password);
  if (tooLong || password.size() > kMaxPasswordLine) return Refuse(password);
  // An empty line counts as an empty password; only an end of input before any byte is a failure.
  return gotLine || !password.empty() ? std::string() : kNoTerminalText;
}

std::string ReadPasswordLine(std::FILE* in, std::string& password) {
  password.clear();
  bool any = false;
  // One byte past the limit (and a CR before LF) tells a long line apart.
  for (int c = 0; password.size() <= kMaxPasswordLine + 1 && (c = std::fgetc(in)) != EOF;) {
    any = true;
    if (c == '\n') break;
    password += static_cast<char>(c);
  }
  DropLineEnd(password);
  if (password.size() > kMaxPasswordLine) return Refuse(password);
  return any ? std::string() : "no password on standard input";
}

}  // namespace halvorn::cli
