#pragma once
// The history: every exchange the window ran, kept across restarts in one
// file of mode 0600, bounded (the last 500 exchanges and 64 MiB in all;
// bodies over 1 MiB kept as their size and SHA-256 only). Nothing secret is
// ever held: Authorization and Proxy-Authorization values, a URL's password
// and Cookie / Set-Cookie values are masked on the way in, as everywhere
// else (http/credential_mask.h).
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/exchange.h"

namespace halvorn {

struct THistoryEntry {
  std::uint64_t Id = 0;     // increasing, never reused
  std::uint64_t Group = 0;  // the entries of one Discover or check run share it; 0 for a query alone
  std::string GroupLabel;   // what the group was: "Discover https://example.org/"
  TExchangeRecord Exchange;
  bool BodyKept = false;
  std::string Body;  // the answer's body, when kept
  std::uint64_t BodySize = 0;
  std::string BodySha256;  // hex, for a body not kept
  // A body over 1 MiB but within Compare's 16 MiB, whole, in memory only:
  // kept for the last two answers of one method and URL, so that they can
  // be compared, and never written to the file.
  std::shared_ptr<const std::string> HeldBody;
  // The entry as the file holds it, made once when it comes in, so that a
  // save joins texts made before instead of making them all again.
  std::shared_ptr<const std::string> Text;
};

// What a save writes: the path and each entry's text, in order. Taken on
// the thread that owns the store, written on any.
struct THistorySnapshot {
  std::string Path;
  std::vector<std::shared_ptr<const std::string>> Entries;
};

// Writes the snapshot whole (a new file renamed over the old one, mode
// 0600); words when it cannot be written. Nothing to do without a path.
std::string WriteHistory(const THistorySnapshot& snapshot);

inline constexpr std::size_t kHistoryEntries = 500;
inline constexpr std::uint64_t kHistoryBytes = 64ull << 20;
inline constexpr std::uint64_t kHistoryKeptBody = 1ull << 20;
inline constexpr std::uint64_t kHistoryHeldBody = 16ull << 20;
// All the bodies held in memory together: two pairs of the largest.
inline constexpr std::uint64_t kHistoryHeldBytes = 4 * kHistoryHeldBody;

class THistoryStore {
 public:
  // path: the file; empty keeps the history in memory only (the Preferences
  // switch "keep nothing on disk").
  explicit THistoryStore(std::string path = {});

  // Reads the file; words when it cannot be read (a missing file is an
  // empty history, not a failure).
  std::string Load();
  // Writes the file now, as WriteHistory(Snapshot()) does.
  std::string Save() const;
  THistorySnapshot Snapshot() const;

  // Adds an exchange, masked, with its answer's body (kept up to 1 MiB;
  // up to 16 MiB held in memory for the last two answers of its method and
  // URL), dropping the oldest entries past the bounds. Returns the new
  // entry's id.
  std::uint64_t Add(const TExchangeRecord& exchange, std::string_view body, std::uint64_t group = 0,
                    std::string_view groupLabel = {});
  // A new group's number, for the exchanges of one run.
  std::uint64_t NewGroup();
  void Remove(std::uint64_t id);
  void Clear();

  const std::deque<THistoryEntry>& Entries() const { return entries_; }
  const THistoryEntry* Find(std::uint64_t id) const;
  std::uint64_t Bytes() const { return bytes_; }
  // The bytes of the bodies held in memory only.
  std::uint64_t HeldBytes() const;

 private:
  void Bound();
  void BoundHeld(const THistoryEntry& newest);
  std::string path_;
  std::deque<THistoryEntry> entries_;
  std::uint64_t nextId_ = 1;
  std::uint64_t nextGroup_ = 1;
  std::uint64_t bytes_ = 0;
};

// The exchange with its secrets masked, as the history keeps it.
TExchangeRecord MaskedExchange(const TExchangeRecord& exchange);

// SHA-256 of the bytes, in lower-case hex.
std::string Sha256Hex(std::string_view bytes);

}  // namespace halvorn
