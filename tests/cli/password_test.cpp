// The password prompt on a pseudo-terminal: nothing typed is echoed and the
// terminal's settings come back; and the first line of standard input.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cli/password.h"

namespace halvorn::cli {
namespace {

// Reads from the terminal's master side until text holds `until` or nothing
// more comes (bounded).
std::string ReadMaster(int master, const std::string& until) {
  std::string text;
  // At most 50 rounds of 100 ms, so a prompt that never comes ends the wait after about five
  // seconds.
  for (int round = 0; round < 50 && (until.empty() || text.find(until) == std::string::npos); ++round) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) {
      // With nothing to look for, one quiet round means that the output is complete.
      if (until.empty()) break;
      continue;
    }
    char buffer[256];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

TEST(Password, PromptWithoutEcho) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios before{};
  tcgetattr(slave, &before);
  // If echo were off from the start, the test could not show that the prompt turns it off.
  ASSERT_TRUE(before.c_lflag & ECHO);

  std::string password;
  std::string refusal = "not asked";
  // The prompt blocks until a line is typed, so it needs its own thread. Both strings are written
  // there and read only after the join.
  std::thread prompt([&] { refusal = PromptPassword(name, "Password for anna: ", password); });
  // Typing waits for the prompt, since a line written while echo is still on would come back on
  // the master side.
  const std::string shown = ReadMaster(master, "Password for anna: ");
  const std::string typed = "open sesame\n";
  ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  prompt.join();
  const std::string after = ReadMaster(master, "");

  EXPECT_EQ(refusal, "");
  EXPECT_EQ(password, "open sesame");
  EXPECT_EQ(shown, "Password for anna: ");
  EXPECT_EQ((shown + after).find("sesame"), std::string::npos) << after;
  termios now{};
  // The slave side was kept open so that the settings can be read again here.
  tcgetattr(slave, &now);
  EXPECT_TRUE(now.c_lflag & ECHO);
  close(slave);
  close(master);
}

TEST(Password, NoTerminal) {
  std::string password;
  EXPECT_EQ(PromptPassword("/nonexistent/tty", "Password: ", password),
            "no terminal to ask for the password on; use --password-stdin");
}

TEST(Password, FirstLineOfInput) {
  // A line end is dropped, "\r\n" included. A lone "\n" is an empty password and accepted, unlike
  // the empty input below.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"secret\nsecond\n", "secret"}, {"with blank\r\n", "with blank"}, {"no line end", "no line end"}, {"\n", ""}};
  for (const auto& [input, expected] : cases) {
    std::FILE* in = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), in);
    // A stream must be repositioned between writing and reading.
    std::rewind(in);
    std::string password;
    EXPECT_EQ(ReadPasswordLine(in, password), "");
    EXPECT_EQ(password, expected);
    std::fclose(in);
  }
  std::FILE* empty = std::tmpfile();
  std::string password;
  EXPECT_EQ(ReadPasswordLine(empty, password), "no password on standard input");
  std::fclose(empty);
}

}  // namespace
}  // namespace halvorn::cli
