/*
 * Keeps a bounded list of exchanges in memory and turns it into one JSON file and back. Add masks
 * an exchange, decides how much of its body to keep, makes the entry's JSON text and drops the
 * oldest entries; Load masks and renders what it reads in the same way. Snapshot hands out the
 * finished texts and WriteHistory joins them into a file without touching the store. bytes_ has to
 * follow entries_: SizeOf is added when an entry comes in and subtracted when it goes.
 */
#include "format/history_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/hex.h"
#include "format/json_writer.h"
#include "http/auth.h"
#include "http/credential_mask.h"

namespace halvorn {

namespace {

using nlohmann::json;

constexpr int kFormat = 1;

// What an entry costs the bound: the bytes it holds.
std::uint64_t SizeOf(const THistoryEntry& e) {
  // The flat 256 gives even an exchange without body or heads some weight. A body of 1000 bytes, a
  // request head of 200, a URL of 44 and one response line of 10 make 1000 + 200 + 44 + 256 + 12 =
  // 1512. HeldBody is not counted; BoundHeld limits it separately.
  std::uint64_t size = e.Body.size() + e.Exchange.RequestHead.size() + e.Exchange.Url.size() + 256;
  if (e.Exchange.RequestBody) size += e.Exchange.RequestBody->size();
  for (const std::string& line : e.Exchange.ResponseHead) size += line.size() + 2;
  return size;
}

json TimesJson(const TExchangeTimes& t) {
  return {{"lookup", t.NameLookup}, {"connect", t.Connect}, {"tls", t.TlsHandshake}, {"written", t.RequestWritten},
          {"first", t.FirstByte},   {"last", t.LastByte},   {"total", t.Total}};
}

TExchangeTimes TimesOf(const json& j) {
  TExchangeTimes t;
  t.NameLookup = j.value("lookup", -1.0);
  t.Connect = j.value("connect", -1.0);
  t.TlsHandshake = j.value("tls", -1.0);
  t.RequestWritten = j.value("written", -1.0);
  t.FirstByte = j.value("first", -1.0);
  t.LastByte = j.value("last", -1.0);
  t.Total = j.value("total", -1.0);
  return t;
}

// Text goes as it is, so that the file can be read and searched; bytes that
// are not UTF-8 go as Base64 under the key with "_base64" after it.
void Put(json& j, const std::string& key, std::string_view bytes) {
  if (IsValidUtf8(bytes))
    j[key] = std::string(bytes);
  else
    j[key + "_base64"] = Base64(bytes);
}

// The reverse of Put: the plain key first, then the Base64 one. A missing key, a value that is no
// string and Base64 that does not decode all give empty bytes.
std::string Bytes(const json& j, const std::string& key) {
  if (const auto it = j.find(key); it != j.end() && it->is_string()) return it->get<std::string>();
  if (const auto it = j.find(key + "_base64"); it != j.end() && it->is_string())
    return FromBase64(it->get<std::string>()).value_or(std::string());
  return {};
}

json EntryJson(const THistoryEntry& entry) {
  const TExchangeRecord& e = entry.Exchange;
  json j = {{"id", entry.Id},
            {"group", entry.Group},
            {"started_ms", std::chrono::duration_cast<std::chrono::milliseconds>(e.Started.time_since_epoch()).count()},
            {"tls", e.Tls},
            {"verified", e.ServerVerified},
            {"verify_result", e.VerifyResult},
            {"body_size", entry.BodySize},
            {"times", TimesJson(e.Times)},
            {"bytes_sent", e.BytesSent},
            {"bytes_received", e.BytesReceived},
            {"reused", e.ReusedConnection},
            {"failure", static_cast<int>(e.Failure.Kind)},
            {"body_kept", entry.BodyKept},
            {"body_sha256", entry.BodySha256}};
  Put(j, "group_label", entry.GroupLabel);
  Put(j, "method", e.Method);
  Put(j, "url", e.Url);
  Put(j, "host", e.Host);
  Put(j, "port", e.Port);
  Put(j, "request_head", e.RequestHead);
  if (e.RequestBody) Put(j, "request_body", *e.RequestBody);
  json heads = json::array();
  for (const std::string& line : e.ResponseHead) {
    // Each line gets its own object, so that Put can choose text or Base64 line by line instead of
    // for the whole head.
    json one = json::object();
    Put(one, "line", line);
    heads.push_back(one);
  }
  j["response_head"] = heads;
  Put(j, "failure_text", e.Failure.Text);
  Put(j, "proxy", e.Proxy);
  Put(j, "proxy_user", e.ProxyUser);
  if (entry.BodyKept) Put(j, "body", entry.Body);
  return j;
}

THistoryEntry EntryOf(const json& j) {
  THistoryEntry entry;
  entry.Id = j.value("id", std::uint64_t{0});
  entry.Group = j.value("group", std::uint64_t{0});
  entry.GroupLabel = Bytes(j, "group_label");
  TExchangeRecord& e = entry.Exchange;
  e.Started = std::chrono::system_clock::time_point(std::chrono::milliseconds(j.value("started_ms", 0LL)));
  e.Method = Bytes(j, "method");
  e.Url = Bytes(j, "url");
  e.Host = Bytes(j, "host");
  e.Port = Bytes(j, "port");
  e.Tls = j.value("tls", false);
  e.ServerVerified = j.value("verified", false);
  e.VerifyResult = j.value("verify_result", 0);
  e.RequestHead = Bytes(j, "request_head");
  if (std::string body = Bytes(j, "request_body"); !body.empty())
    e.RequestBody = std::make_shared<const std::string>(std::move(body));
  for (const json& line : j.value("response_head", json::array()))
    if (line.is_object()) e.ResponseHead.push_back(Bytes(line, "line"));
  entry.BodySize = j.value("body_size", std::uint64_t{0});
  e.BodySize = entry.BodySize;
  e.Times = TimesOf(j.value("times", json::object()));
  e.BytesSent = j.value("bytes_sent", std::uint64_t{0});
  e.BytesReceived = j.value("bytes_received", std::uint64_t{0});
  e.ReusedConnection = j.value("reused", false);
  // The file holds the kind as its number, used here as an index, so kFailureKinds has to list
  // each kind at its own value. A number outside the table leaves the default kind.
  const int kind = j.value("failure", 0);
  if (kind >= 0 && kind < static_cast<int>(std::size(kFailureKinds))) e.Failure.Kind = kFailureKinds[kind];
  e.Failure.Text = Bytes(j, "failure_text");
  e.Proxy = Bytes(j, "proxy");
  e.ProxyUser = Bytes(j, "proxy_user");
  entry.BodyKept = j.value("body_kept", false);
  entry.Body = Bytes(j, "body");
  entry.BodySha256 = j.value("body_sha256", std::string());
  return entry;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return BytesToHex(std::string_view(reinterpret_cast<const char*>(digest), size), false);
}

TExchangeRecord MaskedExchange(const TExchangeRecord& exchange) {
  TExchangeRecord e = exchange;
  e.Url = MaskUrlPassword(e.Url);
  e.RequestHead = MaskRequestHead(e.RequestHead, true);
  for (std::string& line : e.ResponseHead) line = MaskSecretLine(line);
  e.Tunnel.Request = MaskRequestHead(e.Tunnel.Request, true);
  return e;
}

THistoryStore::THistoryStore(std::string path) : path_(std::move(path)) {}

std::uint64_t THistoryStore::Add(const TExchangeRecord& exchange, std::string_view body, std::uint64_t group,
                                 std::string_view groupLabel) {
  THistoryEntry entry;
  entry.Id = nextId_++;
  entry.Group = group;
  entry.GroupLabel = std::string(groupLabel);
  entry.Exchange = MaskedExchange(exchange);
  entry.BodySize = exchange.BodySize;
  // Only a body that is complete by the exchange's own count is kept. 1048576 bytes of 1048576 are
  // kept; 1048577 of 1048577 are hashed and held; 500 of 900 are only hashed, over the 500 given.
  // An empty body with a BodySize of 0 counts as kept; with another size it gets neither flag nor
  // hash.
  if (body.size() <= kHistoryKeptBody && body.size() == exchange.BodySize) {
    entry.BodyKept = true;
    entry.Body = std::string(body);
  } else if (!body.empty()) {
    entry.BodySha256 = Sha256Hex(body);
    if (body.size() <= kHistoryHeldBody && body.size() == exchange.BodySize)
      entry.HeldBody = std::make_shared<const std::string>(body);
  }
  // Made after masking and after the body fields are set, since the text is not renewed later.
  // SizeOf then has to run before the move empties the entry.
  entry.Text = std::make_shared<const std::string>(EntryJson(entry).dump());
  bytes_ += SizeOf(entry);
  entries_.push_back(std::move(entry));
  Bound();
  // Comes after Bound, so that bodies of entries just dropped no longer count. An Add without a
  // held body cannot raise their total.
  if (entries_.back().HeldBody) BoundHeld(entries_.back());
  return entries_.back().Id;
}

std::uint64_t THistoryStore::HeldBytes() const {
  std::uint64_t held = 0;
  for (const THistoryEntry& e : entries_)
    if (e.HeldBody) held += e.HeldBody->size();
  return held;
}

void THistoryStore::BoundHeld(const THistoryEntry& newest) {
  // Newest first: two of the newest's method and URL stay, then whatever
  // fits the bound; the oldest go.
  std::size_t sameUrl = 0;
  std::uint64_t held = 0;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (!it->HeldBody) continue;
    const bool same = it->Exchange.Method == newest.Exchange.Method && it->Exchange.Url == newest.Exchange.Url;
    // The third body of the newest's method and URL goes even when there is room. One that does
    // not fit is passed over and the walk goes on: with 60 MiB held, a body of 10 MiB goes and an
    // older one of 3 MiB stays. The entry itself remains.
    if ((same && ++sameUrl > 2) || held + it->HeldBody->size() > kHistoryHeldBytes) {
      it->HeldBody.reset();
      continue;
    }
    held += it->HeldBody->size();
  }
}

std::uint64_t THistoryStore::NewGroup() { return nextGroup_++; }

void THistoryStore::Bound() {
  while (!entries_.empty() && (entries_.size() > kHistoryEntries || bytes_ > kHistoryBytes)) {
    bytes_ -= SizeOf(entries_.front());
    entries_.pop_front();
  }
}

void THistoryStore::Remove(std::uint64_t id) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->Id != id) continue;
    bytes_ -= SizeOf(*it);
    entries_.erase(it);
    return;
  }
}

// The id and group counters keep running, so an id handed out before does not turn up again on a
// later entry.
void THistoryStore::Clear() {
  entries_.clear();
  bytes_ = 0;
}

// Null when no entry has the id, also after Bound dropped it. The pointer leads into the deque, so
// it must not be used once its entry is gone; a Remove from the middle invalidates pointers to
// other entries too.
const THistoryEntry* THistoryStore::Find(std::uint64_t id) const {
  for (const THistoryEntry& entry : entries_)
    if (entry.Id == id) return &entry;
  return nullptr;
}

std::string THistoryStore::Load() {
  if (path_.empty()) return {};
  std::ifstream in(path_, std::ios::binary);
  if (!in) return {};  // no history yet
  std::stringstream text;
  text << in.rdbuf();
  // With false as the third argument a syntax error gives a discarded value instead of an
  // exception. The refusal below comes before Clear, so it leaves the entries in memory alone.
  const json document = json::parse(text.str(), nullptr, false);
  if (document.is_discarded() || !document.is_object() || document.value("format", 0) != kFormat)
    return "The history file " + path_ + " cannot be read; it is left as it is.";
  Clear();
  for (const json& j : document.value("entries", json::array())) {
    if (!j.is_object()) continue;
    THistoryEntry entry = EntryOf(j);
    // What another version wrote is masked again: nothing secret is held.
    entry.Exchange = MaskedExchange(entry.Exchange);
    entry.Text = std::make_shared<const std::string>(EntryJson(entry).dump());
    // In whatever order the entries come, the counters end above the largest numbers read: ids 3,
    // 7 and 5 give 8 as the next.
    nextId_ = std::max(nextId_, entry.Id + 1);
    nextGroup_ = std::max(nextGroup_, entry.Group + 1);
    bytes_ += SizeOf(entry);
    entries_.push_back(std::move(entry));
  }
  Bound();
  return {};
}

THistorySnapshot THistoryStore::Snapshot() const {
  THistorySnapshot snapshot;
  snapshot.Path = path_;
  snapshot.Entries.reserve(entries_.size());
  // Copies pointers to const texts, so the store may change or drop entries while a save is still
  // writing them.
  for (const THistoryEntry& entry : entries_)
    snapshot.Entries.push_back(entry.Text ? entry.Text : std::make_shared<const std::string>(EntryJson(entry).dump()));
  return snapshot;
}

std::string THistoryStore::Save() const { return WriteHistory(Snapshot()); }

std::string WriteHistory(const THistorySnapshot& snapshot) {
  const std::string& path = snapshot.Path;
  if (path.empty()) return {};
  // As the JSON library writes the document, keys in order.
  std::size_t size = 32;
  for (const auto& entry : snapshot.Entries) size += entry->size() + 1;
  std::string text;
  text.reserve(size);
  text += "{\"entries\":[";
  for (std::size_t i = 0; i < snapshot.Entries.size(); ++i) {
    if (i > 0) text += ',';
    text += *snapshot.Entries[i];
  }
  text += "],\"format\":" + std::to_string(kFormat) + "}\n";
  // In the same directory as the target, so that rename can replace the old file in one step.
  const std::string temporary = path + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return "The history cannot be written to " + temporary + ": " + std::strerror(errno);
  ::fchmod(fd, 0600);  // a file left by an earlier run may have had other bits
  std::size_t written = 0;
  // write may take only a part, so each turn goes on from what is already written. A result of 0
  // counts as failure, or the loop might not end. The error becomes words before close and unlink
  // can overwrite errno.
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(temporary.c_str());
      return "The history cannot be written to " + temporary + ": " + why;
    }
    written += static_cast<std::size_t>(n);
  }
  // The bytes are synced before the new file takes the name, so an interrupted save leaves the old
  // history in place instead of half a new one. The first step that fails stops the rest.
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(temporary.c_str());
    return "The history cannot be written to " + path + ": " + why;
  }
  return {};
}

}  // namespace halvorn
