#pragma once
// The processes of an X11 benchmark: programs started quiet in groups of
// their own, stopped, and an Xvfb on a free display.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/x11_probe.h"

extern char** environ;

namespace halvorn::bench {

// Starts a program in a process group of its own, quiet, with env's
// variables over ours. posix_spawn shares our memory until the exec instead
// of copying it as fork does: after a fork every page this process writes
// again (the pixels the clock reads into) takes a copy-on-write fault, which
// on a machine with slow faults cost the first reads of a run 10-30 ms.
inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> vars = env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view var(*e);
    const std::string_view name = var.substr(0, var.find('=') + 1);
    if (std::none_of(env.begin(), env.end(), [&](const std::string& v) { return v.starts_with(name); }))
      vars.emplace_back(var);
  }
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& v : vars) envp.push_back(const_cast<char*>(v.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  for (const int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&files, fd, "/dev/null", O_RDWR, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], &files, &attributes, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

inline void Stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    Pause(10);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// An Xvfb on the first free display from :91 (from BENCH_DISPLAY when set,
// so that benchmarks run side by side keep apart); returns its number or -1.
inline int StartXvfb(pid_t& pid, const std::string& screen = "1280x1024x24") {
  const char* from = std::getenv("BENCH_DISPLAY");
  const int first = from != nullptr && std::atoi(from) > 0 ? std::atoi(from) : 91;
  for (int n = first; n < first + 50; ++n) {
    struct stat st {};
    if (::stat(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), &st) == 0) continue;
    if (::stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) == 0) continue;
    const std::string name = ":" + std::to_string(n);
    pid = Spawn({"Xvfb", name, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, {});
    for (int i = 0; i < 100; ++i) {
      Pause(50);
      if (Display* d = XOpenDisplay(name.c_str())) {
        XCloseDisplay(d);
        return n;
      }
      if (::waitpid(pid, nullptr, WNOHANG) == pid) break;
    }
    Stop(pid);
  }
  return -1;
}

// An Xvfb as StartXvfb starts it, by name (":92"); empty, and a line
// saying so, when none can be started.
inline std::string StartDisplay(pid_t& pid, const std::string& screen) {
  const int display = StartXvfb(pid, screen);
  if (display < 0) std::printf("no Xvfb; no figures\n");
  return display < 0 ? std::string() : ":" + std::to_string(display);
}

}  // namespace halvorn::bench
