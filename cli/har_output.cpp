/*
 * Collects a run's exchanges into one HAR document and writes it through a file descriptor. Create
 * has to succeed before Write, and a Write that succeeds closes the descriptor, so each Create
 * serves one document. During a query TBodyCopy stands in front of the real sink, and QueryHar
 * afterwards joins its bytes to the exchange they belong to.
 */
#include "cli/har_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "format/har.h"

namespace halvorn::cli {

THarFile::~THarFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string THarFile::Create(const std::string& path) {
  // Not truncated yet: a run refused later leaves an earlier file as it was.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return "cannot create the HAR file '" + path + "': " + std::strerror(errno);
  path_ = path;
  return {};
}

std::string THarFile::Write(std::string_view document) {
  const auto failed = [this] { return "cannot write the HAR file '" + path_ + "': " + std::strerror(errno); };
  if (::ftruncate(fd_, 0) != 0 && errno != EINVAL) return failed();  // EINVAL: a pipe or a device
  while (!document.empty()) {
    const ssize_t written = ::write(fd_, document.data(), document.size());
    if (written < 0 && errno == EINTR) continue;
    // write may take only a part: of 10 bytes with 4 written, 6 remain for the next round. A
    // result of 0 counts as a failure, since retrying could loop forever.
    if (written <= 0) return failed();
    document.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(fd_) != 0) {
    // Cleared although close failed, so that the destructor does not close a number that may by
    // then belong to another file.
    fd_ = -1;
    return failed();
  }
  fd_ = -1;
  return {};
}

void TBodyCopy::Head(std::uint32_t statusCode, const std::string& statusText, const TLineList& headerLines) {
  to_.Head(statusCode, statusText, headerLines);
}

bool TBodyCopy::Body(std::string_view bytes) {
  if (limit_ > 0 && !over_) {
    // With a limit of 16 and 10 bytes kept, a piece of 6 still fits, but one of 7 drops the whole
    // copy. The piece is passed on either way.
    if (bytes_.size() + bytes.size() > limit_) {
      over_ = true;
      std::string().swap(bytes_);
    } else {
      bytes_ += bytes;
    }
  }
  return to_.Body(bytes);
}

std::string QueryHar(const TQueryResult& result, const TBodyCopy& body) {
  std::vector<THarEntry> entries;
  // The entries point into result, so exchange has to be a reference and result has to outlive
  // them.
  for (const TExchangeRecord& exchange : result.Exchanges) entries.push_back({&exchange, {}, false});
  // The streamed body is the last answer's: the one whose head came last.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (entry->Exchange->ResponseHead.empty()) continue;
    // A copy whose size differs from the recorded BodySize is left out, and no earlier exchange is
    // tried.
    if (body.Kept() && body.Bytes().size() == entry->Exchange->BodySize) {
      entry->ResponseBody = body.Bytes();
      entry->BodyKept = true;
    }
    break;
  }
  return HarDocument(entries, HALVORN_VERSION);
}

namespace {

// The exchanges of each part of a run, in order, without their bodies.
template <typename TPart>
std::string HarOfParts(const std::vector<TPart>& parts) {
  std::vector<THarEntry> entries;
  for (const TPart& part : parts)
    for (const TExchangeRecord& exchange : part.Exchanges) entries.push_back({&exchange, {}, false});
  return HarDocument(entries, HALVORN_VERSION);
}

}  // namespace

std::string DiscoveryHar(const TDiscoveryResult& result) { return HarOfParts(result.Steps); }

std::string CheckServerHar(const TServerCheckResult& result) { return HarOfParts(result.Results); }

}  // namespace halvorn::cli
