#include "http/request_head.h"

namespace halvorn {

namespace {

// Appends a line, writing any line break inside it as CR LF, then CR LF.
void AppendWireLine(std::string& out, std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < line.size() && line[i + 1] == '\n') ++i;
      out += "\r\n";
    } else {
      out += c;
    }
  }
  out += "\r\n";
}

}  // namespace

TLineList ComposeRequestHead(const TUrl& url, const THeadSettings& settings, const TLineList& callerLines) {
  TLineList head;
  std::string host = url.Host.find(':') != std::string::npos ? "[" + url.Host + "]" : url.Host;
  if (settings.AddPortNumberToHost && url.Port != "80") host += ":" + url.Port;
  std::string target = url.Target;
  if (settings.AbsoluteTarget) target = "http://" + host + (url.Target == "*" ? std::string() : url.Target);
  std::string requestLine = UpperCase(settings.Method) + " " + target;
  if (settings.Protocol != "0.9") requestLine += " HTTP/" + settings.Protocol;
  head.push_back(std::move(requestLine));
  head.push_back("Host: " + host);
  if (!settings.ProxyAuthorization.empty()) head.push_back("Proxy-Authorization: " + settings.ProxyAuthorization);
  if (settings.KeepAlive) {
    head.push_back("Keep-Alive: " + std::to_string(settings.KeepAliveTimeout));
    head.push_back("Connection: keep-alive");
  } else {
    head.push_back("Connection: close");
  }
  if (!settings.UserAgent.empty()) head.push_back("User-Agent: " + settings.UserAgent);
  if (settings.BodySize && !settings.ContentType.empty()) head.push_back("Content-Type: " + settings.ContentType);
  if (settings.BodySize) head.push_back("Content-Length: " + std::to_string(*settings.BodySize));

  head.insert(head.end(), callerLines.begin(), callerLines.end());
  if (!head.back().empty()) head.emplace_back();
  return head;
}

std::string RequestHeadBytes(const TLineList& head, std::string_view protocol) {
  std::string out;
  if (head.empty()) return out;
  if (protocol == "0.9") {
    AppendWireLine(out, head.front());
    return out;
  }
  std::size_t size = 0;
  for (const auto& line : head) size += line.size() + 2;
  out.reserve(size);
  for (const auto& line : head) AppendWireLine(out, line);
  return out;
}

}  // namespace halvorn
