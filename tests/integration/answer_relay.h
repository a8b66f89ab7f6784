#pragma once
// A relay on a loopback port of its own between a client and a real server:
// it passes every byte both ways, each answer's bytes after a delay when
// asked, and can lose the answer to the first LOCK, so that the server
// takes the lock and the client never learns its token. Every wait is
// bounded.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace halvorn::integration {

enum class TRelayFault {
  None,
  LoseFirstLockAnswer,   // the connection is closed when the answer comes
  StallFirstLockAnswer,  // the answer is kept back until the client gives up
};

class TAnswerRelay {
 public:
  TAnswerRelay(const std::string& serverPort, TRelayFault fault, int delayMs = 0);
  ~TAnswerRelay();
  TAnswerRelay(const TAnswerRelay&) = delete;
  TAnswerRelay& operator=(const TAnswerRelay&) = delete;

  std::string Port() const { return std::to_string(port_); }
  // The first LOCK's answer came from the server and was lost.
  bool Lost() const { return lost_; }

 private:
  void Accept();
  void Relay(int client);
  void Pump(int client, int server);

  int target_;
  TRelayFault fault_;
  int delayMs_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> taken_{false};
  std::atomic<bool> lost_{false};
  std::thread thread_;
  std::vector<std::thread> relays_;
};

}  // namespace halvorn::integration
