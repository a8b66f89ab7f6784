#include "cli/password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "cli/interrupt.h"

namespace halvorn::cli {

namespace {

// A password longer than this is not typed by hand.
constexpr std::size_t kMaxPassword = 4096;

void DropLineEnd(std::string& line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

bool PromptPassword(const std::string& ttyPath, const std::string& prompt, std::string& password) {
  const int fd = open(ttyPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    close(fd);
    return false;
  }
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  RestoreTerminalOnInterrupt(fd, &saved);
  tcsetattr(fd, TCSAFLUSH, &quiet);
  [[maybe_unused]] auto written = write(fd, prompt.data(), prompt.size());

  password.clear();
  bool gotLine = false;
  char c = 0;
  while (password.size() < kMaxPassword) {
    const ssize_t n = read(fd, &c, 1);
    if (n <= 0) break;
    if (c == '\n') {
      gotLine = true;
      break;
    }
    password += c;
  }
  tcsetattr(fd, TCSAFLUSH, &saved);
  RestoreTerminalOnInterrupt(-1, nullptr);
  close(fd);
  DropLineEnd(password);
  return gotLine || !password.empty();
}

bool ReadPasswordLine(std::FILE* in, std::string& password) {
  password.clear();
  bool any = false;
  for (int c = 0; password.size() < kMaxPassword && (c = std::fgetc(in)) != EOF;) {
    any = true;
    if (c == '\n') break;
    password += static_cast<char>(c);
  }
  DropLineEnd(password);
  return any;
}

}  // namespace halvorn::cli
