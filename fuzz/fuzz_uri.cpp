// The one URL reader on arbitrary text. Every set of rules agrees on
// refusal; a URL that is not refused puts no control byte into the request
// head, and its host and port read back the same when written out again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/httpsend.h"
#include "http/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const halvorn::TUrl asWritten = halvorn::ReadUrl(text);
  // A default scheme only ever adds text in front: a control byte or a bad
  // port is refused whichever rules read it.
  const halvorn::TUrl url = halvorn::ReadUrl(text, halvorn::kRequestUrl);
  if (asWritten.Error.find("control byte") != std::string::npos && url.Error.empty()) std::abort();
  if (!url.Error.empty()) return 0;
  if (url.Host.empty() || url.Scheme.empty()) std::abort();

  static halvorn::THTTPSend http;  // one object: only its head is used
  http.Headers.clear();
  http.ComposeHead("GET", url, false);
  const std::string head = http.BuildHeaderBlock();
  std::size_t lines = 0;
  for (std::size_t i = 0; i < head.size(); ++i) {
    const auto c = static_cast<unsigned char>(head[i]);
    if (c == '\r' && i + 1 < head.size() && head[i + 1] == '\n') {
      ++lines;
      ++i;
    } else if (c < 0x20 || c == 0x7f) {
      std::abort();
    }
  }
  if (lines != http.Headers.size()) std::abort();  // no line of the head was split

  const std::string host = url.Host.find(':') != std::string::npos ? "[" + url.Host + "]" : url.Host;
  const halvorn::TUrl again = halvorn::ReadUrl("http://" + host + ":" + url.Port + "/");
  if (!again.Error.empty() || again.Host != url.Host || again.Port != url.Port) std::abort();
  if (again.Origin().Host != url.Origin().Host) std::abort();
  return 0;
}
