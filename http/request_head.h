#pragma once
// The one head composer: the request line and the transport's own lines for
// a request, then the caller's lines, as one head. Every sender (the
// transport, the editor's preview of what will go out, Copy as Command)
// writes the head here, so what is shown is what is sent.
#include <cstdint>
#include <optional>
#include <string>

#include "base/text.h"
#include "http/url.h"

namespace halvorn {

// What the transport knows of a request beyond its lines.
struct THeadSettings {
  std::string Method;    // written in upper case
  std::string Protocol;  // "1.0", "1.1"; "0.9" writes the request line alone
  bool AddPortNumberToHost = true;
  bool KeepAlive = true;
  std::int32_t KeepAliveTimeout = 300;
  std::string UserAgent;                  // empty: no User-Agent line
  std::string ContentType;                // labels a body; empty: no Content-Type line
  std::optional<std::uint64_t> BodySize;  // set when a body goes out
  // Through an http proxy: the target is the absolute URL (RFC 9112 section
  // 3.2.2) and the proxy's own credentials go with it when set.
  bool AbsoluteTarget = false;
  std::string ProxyAuthorization;  // the value; empty: none
};

// The head as lines: the request line, the transport's own lines, then the
// caller's, closed by an empty line.
TLineList ComposeRequestHead(const TUrl& url, const THeadSettings& settings, const TLineList& callerLines);

// The head as it goes on the wire: each line ended by CR LF, a line break
// inside a line written as CR LF too; HTTP/0.9 sends the request line alone.
std::string RequestHeadBytes(const TLineList& head, std::string_view protocol);

}  // namespace halvorn
