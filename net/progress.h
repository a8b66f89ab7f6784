#pragma once
// Where a running exchange stands, written by the socket on its thread and
// read by anyone (a window's status line) on another.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace halvorn {

enum class TNetPhase { Idle, Resolving, Connecting, Handshake, Sending, Waiting, Receiving };

class TNetProgress {
 public:
  void SetPhase(TNetPhase phase) { phase_.store(phase, std::memory_order_relaxed); }
  void SetPeer(std::string peer) {
    std::lock_guard lock(mutex_);
    peer_ = std::move(peer);
  }
  void AddReceived(std::uint64_t bytes) { received_.fetch_add(bytes, std::memory_order_relaxed); }
  // The size of the request about to go out, and what of it has gone.
  void StartSending(std::uint64_t total) {
    send_total_.store(total, std::memory_order_relaxed);
    sent_.store(0, std::memory_order_relaxed);
  }
  void AddSent(std::uint64_t bytes) { sent_.fetch_add(bytes, std::memory_order_relaxed); }
  void Reset() {
    SetPhase(TNetPhase::Idle);
    SetPeer({});
    received_.store(0, std::memory_order_relaxed);
    StartSending(0);
  }

  TNetPhase Phase() const { return phase_.load(std::memory_order_relaxed); }
  std::string Peer() const {  // "address:port" of the connection being made
    std::lock_guard lock(mutex_);
    return peer_;
  }
  std::uint64_t Received() const { return received_.load(std::memory_order_relaxed); }
  std::uint64_t Sent() const { return sent_.load(std::memory_order_relaxed); }
  std::uint64_t SendTotal() const { return send_total_.load(std::memory_order_relaxed); }

 private:
  std::atomic<TNetPhase> phase_{TNetPhase::Idle};
  std::atomic<std::uint64_t> received_{0};
  std::atomic<std::uint64_t> sent_{0};
  std::atomic<std::uint64_t> send_total_{0};
  mutable std::mutex mutex_;
  std::string peer_;
};

}  // namespace halvorn
