/*
 * Carries the editor's draft between its forms: from a catalogue entry to a draft, and from a
 * draft to the request that is sent or to the lines previewed. Check, preview and sending all go
 * through BuildRequest, so they agree on what a draft means. A body file is read from disk just in
 * BuildDraftRequest, through ReadBodyFile; the preview works from the file's size alone. The
 * functions that can fail return the reason as text, and an empty string means success.
 */
#include "format/editor_draft.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "http/httpsend.h"
#include "http/request_head.h"
#include "query/catalogue.h"
#include "query/query.h"

namespace halvorn {

// The draft is judged with an empty URL, so no target is needed yet, and a body file is not opened
// here.
std::string DraftError(const TRequestDraft& draft) { return RequestError(BuildRequest(draft, TUrl{})); }

TRequestDraft DraftOfCatalogue(std::uint16_t queryIndex) {
  TRequestDraft draft;
  // Must come before the lookup: from kQueryCustom on, the number is not used as a catalogue
  // index.
  if (queryIndex >= kQueryCustom) return draft;
  const TCatalogueEntry& entry = Catalogue()[queryIndex];
  draft.Method = entry.Method;
  // "Depth: 1" gives "1". Without a space, npos + 1 wraps to 0 and the whole text is taken.
  draft.Depth = entry.Header.empty() ? std::string() : std::string(entry.Header.substr(entry.Header.find(' ') + 1));
  // Spelled as in kEditorDepths, so that the value equals one of the choices offered.
  if (draft.Depth == "Infinity") draft.Depth = "infinity";
  draft.Text.clear();
  for (const std::string_view line : entry.Body) {
    // The draft's text holds bare LF line ends; the CR cut off here is remembered in CrLf below.
    draft.Text += line.substr(0, line.find('\r'));
    draft.Text += '\n';
  }
  draft.CrLf = !entry.Body.empty();
  return draft;
}

TLineList TransportLines(const TRequestDraft& draft, const TUrl& url, std::optional<std::uint64_t> fileBodySize) {
  THTTPSend http;
  http.Protocol = draft.Http11 ? "1.1" : "1.0";
  const TUrl target = url.Text.empty() ? ReadUrl("http://localhost/", kRequestUrl) : url;
  // A file's bytes are not read for the preview: one stands for them, and
  // the file's size is what the head announces.
  const TRequest request = fileBodySize ? BuildRequest(TFileBodySource{draft, *fileBodySize > 0 ? "x" : ""}, target)
                                        : BuildRequest(draft, target);
  http.MimeType = request.ContentType;
  if (!request.Body.empty()) http.Document.Write(request.Body);
  THeadSettings settings = http.HeadSettings(request.Method, request.Url, !request.Body.empty());
  if (fileBodySize) settings.BodySize = *fileBodySize;
  return TransportLinesOfHead(request.Url, settings, request.HeaderLines);
}

std::string ContentTypeForFileName(std::string_view fileName) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".vcf", "text/vcard; charset=utf-8"},      {".vcard", "text/vcard; charset=utf-8"},
      {".ics", "text/calendar; charset=utf-8"},   {".ical", "text/calendar; charset=utf-8"},
      {".xml", "application/xml; charset=utf-8"}, {".json", "application/json"},
      {".html", "text/html; charset=utf-8"},      {".htm", "text/html; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const std::size_t slash = fileName.find_last_of('/');
  // Just the last path part counts, in upper case on both sides, so "/tmp/Team.ICS" matches
  // ".ics".
  const std::string name = UpperCase(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
  for (const auto& [extension, type] : kTypes) {
    const std::string upper = UpperCase(extension);
    // The name must be longer than the extension: a file called just ".xml" falls through to
    // application/octet-stream.
    if (name.size() > upper.size() && name.ends_with(upper)) return std::string(type);
  }
  return "application/octet-stream";
}

std::string ReadBodyFile(const std::string& path, std::uint64_t limit, std::string& bytes) {
  // Reads errno, so it has to be called right after the system call that failed, before another
  // can overwrite it.
  const auto failed = [&path](const char* what) {
    return "The body file " + path + " could not be " + what + ": " + std::strerror(errno) + ".";
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed("opened");
  struct stat info {};
  std::string why;
  if (::fstat(fd, &info) != 0) {
    why = failed("read");
  } else if (!S_ISREG(info.st_mode)) {
    // For a pipe, device or directory st_size does not tell how many bytes a read would give, and
    // both the limit and the buffer rest on it.
    why = "The body file " + path + " is not a regular file.";
  } else if (static_cast<std::uint64_t>(info.st_size) > limit) {
    why = "The body file " + path + " holds " + std::to_string(info.st_size) + " bytes, more than the body limit of " +
          std::to_string(limit) + " bytes.";
  } else {
    // Memory is taken after the limit check, so a file over the limit costs none.
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t have = 0;
    // A file that grows while it is read is cut at the size it had; one that
    // shrinks ends where it ends.
    while (have < bytes.size()) {
      const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
      // A signal interrupted the read before any byte came; it is tried again.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        why = failed("read");
        break;
      }
      if (got == 0) break;
      have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
  }
  ::close(fd);
  // After a failure the caller gets no partial body.
  if (!why.empty()) bytes.clear();
  return why;
}

std::string BuildDraftRequest(const TRequestDraft& draft, TUrl url, std::uint64_t limit, TRequest& request) {
  if (draft.BodyFile.empty()) {
    request = BuildRequest(draft, std::move(url));
    return {};
  }
  std::string body;
  // On this return request is left as the caller passed it.
  if (std::string why = ReadBodyFile(draft.BodyFile, limit, body); !why.empty()) return why;
  request = BuildRequest(TFileBodySource{draft, std::move(body)}, std::move(url));
  return {};
}

}  // namespace halvorn
