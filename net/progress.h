#pragma once
// Where a running exchange stands, written by the socket on its thread and
// read by anyone (a window's status line) on another.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace halvorn {

enum class TNetPhase { Idle, Resolving, Connecting, Handshake, Waiting, Receiving };

class TNetProgress {
 public:
  void SetPhase(TNetPhase phase) { phase_.store(phase, std::memory_order_relaxed); }
  void SetPeer(std::string peer) {
    std::lock_guard lock(mutex_);
    peer_ = std::move(peer);
  }
  void AddReceived(std::uint64_t bytes) { received_.fetch_add(bytes, std::memory_order_relaxed); }
  void Reset() {
    SetPhase(TNetPhase::Idle);
    SetPeer({});
    received_.store(0, std::memory_order_relaxed);
  }

  TNetPhase Phase() const { return phase_.load(std::memory_order_relaxed); }
  std::string Peer() const {  // "address:port" of the connection being made
    std::lock_guard lock(mutex_);
    return peer_;
  }
  std::uint64_t Received() const { return received_.load(std::memory_order_relaxed); }

 private:
  std::atomic<TNetPhase> phase_{TNetPhase::Idle};
  std::atomic<std::uint64_t> received_{0};
  mutable std::mutex mutex_;
  std::string peer_;
};

}  // namespace halvorn
