#pragma once
// The real servers of scripts/integration-servers.sh for a benchmark: a
// scratch folder of its own (also the config home), no proxy from the
// environment, the servers started in it and stopped, and the folder
// removed, when the benchmark ends.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace halvorn::bench {

inline std::string ShellWord(const std::string& word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command line and returns what it printed.
inline std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[65536];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
  }
  return out;
}

class TBenchServers {
 public:
  // name: a word for the scratch folder's name.
  TBenchServers(const std::string& script, const std::string& name) : script_(script) {
    for (const char* variable :
         {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"})
      ::unsetenv(variable);
    std::string scratch = "/tmp/halvorn-bench-" + name + ".XXXXXX";
    if (::mkdtemp(scratch.data()) == nullptr) return;
    dir_ = scratch;
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
    started_ = std::system(Command("start").c_str()) == 0;
    if (!started_) {
      std::printf("the servers did not start; no figures\n");
      return;
    }
    std::ifstream in(dir_ + "/servers/servers.env");
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos) env_[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  ~TBenchServers() {
    if (dir_.empty()) return;
    (void)std::system(Command("stop").c_str());
    (void)std::system(("rm -rf " + ShellWord(dir_)).c_str());
  }
  TBenchServers(const TBenchServers&) = delete;
  TBenchServers& operator=(const TBenchServers&) = delete;

  bool Started() const { return started_; }
  const std::string& Dir() const { return dir_; }
  // servers.env: ports, paths and credentials by key.
  const std::map<std::string, std::string>& Env() const { return env_; }
  bool Has(const std::string& server) const { return env_.count(server) != 0 && env_.at(server) == "ok"; }

 private:
  std::string Command(const char* verb) const {
    return "bash " + ShellWord(script_) + " " + verb + " " + ShellWord(dir_ + "/servers") + " >/dev/null";
  }

  std::string script_;
  std::string dir_;
  bool started_ = false;
  std::map<std::string, std::string> env_;
};

}  // namespace halvorn::bench
