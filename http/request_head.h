#pragma once
// The one head composer: the request line and the transport's own lines for
// a request, combined with the caller's lines into one head. Every sender
// (the transport, the editor's preview of what will go out) writes the head
// here, so what is shown is what is sent.
//
// A caller's line takes the place of the transport's line of the same name
// (names compared without regard to case); one with an empty value removes
// it, as curl's -H does. Content-Length stays the transport's, since it must
// match the body sent: a caller's line that agrees is taken, one that does
// not is dropped (front ends refuse it first, HeadLinesError).
// "Transfer-Encoding: chunked" on HTTP/1.1 makes the body go chunked, with no
// Content-Length; any other Transfer-Encoding line is dropped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
  std::string UserAgent;    // empty: no User-Agent line
  std::string ContentType;  // labels a body; empty: no Content-Type line
  std::uint64_t BodySize = 0;
  // Through an http proxy: the target is the absolute URL (RFC 9112 section
  // 3.2.2) and the proxy's own credentials go with it when set.
  bool AbsoluteTarget = false;
  std::string ProxyAuthorization;  // the value; empty: none
};

// The head as lines: the request line, the transport's own lines with the
// caller's in their places, then the rest of the caller's, closed by an
// empty line.
TLineList ComposeRequestHead(const TUrl& url, const THeadSettings& settings, const TLineList& callerLines);

// The transport's own lines that stay in that head (the request line first):
// what the request editor shows greyed.
TLineList TransportLinesOfHead(const TUrl& url, const THeadSettings& settings, const TLineList& callerLines);

// The body goes chunked: a caller's "Transfer-Encoding: chunked" on HTTP/1.1.
bool SendsChunked(const TLineList& callerLines, std::string_view protocol);

// Why the caller's lines cannot go with the transport's, in words; empty when
// they can: a Content-Length that disagrees with the body (or is empty), a
// Transfer-Encoding on HTTP/1.0 or other than chunked.
std::string HeadLinesError(const TLineList& callerLines, std::uint64_t bodySize, std::string_view protocol);

// The head as it goes on the wire: each line ended by CR LF, a line break
// inside a line written as CR LF too; HTTP/0.9 sends the request line alone.
std::string RequestHeadBytes(const TLineList& head, std::string_view protocol);

// A body framed as one chunk and the last chunk (RFC 9112 section 7.1).
std::string ChunkedBody(std::string_view body);

}  // namespace halvorn
