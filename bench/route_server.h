#pragma once
// A loopback HTTP server for the discovery benchmarks: a child process that
// answers each request from a table by "METHOD path" (or "METHOD *"), one
// request per connection, 404 for anything else.
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

namespace bench {

using TRoutes = std::map<std::string, std::string>;

inline std::string HttpAnswer(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// One request read whole: its head and as much body as its Content-Length says.
inline std::string ReadRequest(int fd) {
  std::string got;
  char buffer[8192];
  std::size_t want = std::string::npos;
  while (want == std::string::npos || got.size() < want) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
    const std::size_t end = got.find("\r\n\r\n");
    if (end != std::string::npos && want == std::string::npos) {
      std::size_t length = 0;
      const std::size_t at = got.find("Content-Length: ");
      if (at != std::string::npos && at < end) length = std::strtoul(got.c_str() + at + 16, nullptr, 10);
      want = end + 4 + length;
    }
  }
  return got;
}

[[noreturn]] inline void ServeRoutes(int listener, const TRoutes& routes) {
  const std::string missing = HttpAnswer("404 Not Found", "", "");
  for (;;) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    const std::string got = ReadRequest(fd);
    const std::string key = got.substr(0, got.find(" HTTP/"));
    auto route = routes.find(key);
    if (route == routes.end()) route = routes.find(key.substr(0, key.find(' ')) + " *");
    const std::string& answer = route == routes.end() ? missing : route->second;
    (void)!::write(fd, answer.data(), answer.size());
    ::close(fd);
  }
}

// Forks the server on the listener; its pid (the caller ends it).
inline pid_t StartRouteServer(int listener, const TRoutes& routes) {
  const pid_t pid = ::fork();
  if (pid == 0) ServeRoutes(listener, routes);
  ::close(listener);
  return pid;
}

}  // namespace bench
