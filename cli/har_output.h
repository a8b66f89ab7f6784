#pragma once
// The --har file: the run's exchanges as HAR 1.2 (format/har.h). The file
// is made before anything is sent, so that one that cannot be created stops
// the run before any request; it is written once the run has ended.
#include <cstdint>
#include <string>
#include <string_view>

#include "discovery/discovery.h"
#include "query/query.h"
#include "servercheck/server_check.h"

namespace halvorn::cli {

// Most body bytes kept beside the streamed answer for the HAR copy.
inline constexpr std::uint64_t kHarBodyLimit = 16ull << 20;

class THarFile {
 public:
  THarFile() = default;
  ~THarFile();
  THarFile(const THarFile&) = delete;
  THarFile& operator=(const THarFile&) = delete;
  // Makes the file (mode 0600 when new: it holds the answers' bodies); why
  // not, in words, when it cannot be made.
  std::string Create(const std::string& path);
  bool Wanted() const { return fd_ >= 0; }
  // Replaces what the file holds with the document; why not, in words.
  std::string Write(std::string_view document);

 private:
  int fd_ = -1;
  std::string path_;
};

// Passes the answer on and keeps a copy of its body up to the limit (none
// with a limit of 0): the command line streams the body and keeps nothing
// of it otherwise.
class TBodyCopy : public TQuerySink {
 public:
  TBodyCopy(TQuerySink& to, std::uint64_t limit) : to_(to), limit_(limit) {}
  void Head(std::uint32_t statusCode, const std::string& statusText, const TLineList& headerLines) override;
  bool Body(std::string_view bytes) override;
  // The whole body, when all of it was kept.
  bool Kept() const { return limit_ > 0 && !over_; }
  const std::string& Bytes() const { return bytes_; }

 private:
  TQuerySink& to_;
  std::uint64_t limit_;
  bool over_ = false;
  std::string bytes_;
};

// The query's exchanges, the body copy beside the answer it belongs to.
std::string QueryHar(const TQueryResult& result, const TBodyCopy& body);
// Every step's exchanges in the walk's order; their bodies are not kept.
std::string DiscoveryHar(const TDiscoveryResult& result);
// Every check's exchanges in the battery's order; their bodies are not kept.
std::string CheckServerHar(const TServerCheckResult& result);

}  // namespace halvorn::cli
