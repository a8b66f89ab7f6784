#pragma once
// One request as every front end builds it (the catalogue, the window's
// request editor, the command line) and the one runner sends it.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "http/url.h"

namespace halvorn {

// Content type of a query body. The catalogue's bodies are XML; the
// transport's own default ("text/html") would label them as HTML, which
// WebDAV servers may refuse.
inline constexpr std::string_view kQueryBodyMimeType = "application/xml; charset=utf-8";

struct TRequest {
  std::string Method;     // goes on the request line as the transport writes it
  std::string UrlText;    // as the user gave it, for the records
  TUrl Url;               // what the URL reader made of UrlText (transport rules: http:// when no "//")
  TLineList HeaderLines;  // after the transport's own lines, each as it stands
  std::string Body;       // sent byte for byte; none when empty
  std::string ContentType = std::string(kQueryBodyMimeType);  // labels a body; empty: no Content-Type line
  std::string Version = "1.0";                                // "1.0" or "1.1"
};

// The URL as the transport reads it: without "//" the whole text is taken as
// an http URL's authority and path.
TRequest RequestFor(std::string_view urlText);

// Moves a Content-Type line of HeaderLines (the last one, when several) into
// ContentType, so that the body is labelled once, on the transport's line.
void TakeContentType(TRequest& request);

// Why the method cannot go on a request line, in words; empty when it can.
// A method is an RFC 9110 token: visible ASCII other than the delimiters.
std::string MethodError(std::string_view method);
// Why a header line cannot be sent, in words; empty when it can: a token
// name, a colon, and a value with no control byte other than tab.
std::string HeaderLineError(std::string_view line);
// The first of the two above for the whole request, with the Content-Type.
std::string RequestError(const TRequest& request);

}  // namespace halvorn
