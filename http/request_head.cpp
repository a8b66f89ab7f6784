#include "http/request_head.h"

#include <cstdio>
#include <vector>

#include "http/answer_head.h"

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

std::string_view NameOf(std::string_view line) {
  const std::size_t colon = line.find(':');
  return colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
}

bool SameName(std::string_view line, std::string_view name) {
  const std::string_view own = NameOf(line);
  return !own.empty() && UpperCase(own) == UpperCase(name);
}

// A line of the composed head, and whether the transport wrote it.
struct THeadLine {
  std::string Text;
  bool Own = false;
};

std::vector<THeadLine> Compose(const TUrl& url, const THeadSettings& settings, const TLineList& callerLines) {
  const bool chunked = SendsChunked(callerLines, settings.Protocol);
  std::string host = url.Host.find(':') != std::string::npos ? "[" + url.Host + "]" : url.Host;
  if (settings.AddPortNumberToHost && url.Port != "80") host += ":" + url.Port;
  std::string target = url.Target;
  if (settings.AbsoluteTarget) target = "http://" + host + (url.Target == "*" ? std::string() : url.Target);
  std::string requestLine = UpperCase(settings.Method) + " " + target;
  if (settings.Protocol != "0.9") requestLine += " HTTP/" + settings.Protocol;

  TLineList own;
  own.push_back("Host: " + host);
  if (!settings.ProxyAuthorization.empty()) own.push_back("Proxy-Authorization: " + settings.ProxyAuthorization);
  if (settings.KeepAlive) {
    own.push_back("Keep-Alive: " + std::to_string(settings.KeepAliveTimeout));
    own.push_back("Connection: keep-alive");
  } else {
    own.push_back("Connection: close");
  }
  if (!settings.UserAgent.empty()) own.push_back("User-Agent: " + settings.UserAgent);
  const bool withBody = settings.BodySize > 0;
  if (withBody && !settings.ContentType.empty()) own.push_back("Content-Type: " + settings.ContentType);
  // A PUT or POST without a body still says so (RFC 9110 section 8.6):
  // servers answer one without a length 411 or worse.
  const std::string method = UpperCase(settings.Method);
  if (!chunked && (withBody || method == "PUT" || method == "POST"))
    own.push_back("Content-Length: " + std::to_string(settings.BodySize));

  std::vector<THeadLine> head{{std::move(requestLine), true}};
  std::vector<bool> taken(callerLines.size(), false);
  for (std::string& line : own) {
    const std::string_view name = NameOf(line);
    std::size_t j = 0;
    while (j < callerLines.size() && (taken[j] || !SameName(callerLines[j], name))) ++j;
    if (j == callerLines.size()) {
      head.push_back({std::move(line), true});
      continue;
    }
    taken[j] = true;
    const std::string value = LineValue(callerLines[j]);
    if (UpperCase(name) == "CONTENT-LENGTH") {
      head.push_back(value == LineValue(line) ? THeadLine{callerLines[j], false} : THeadLine{std::move(line), true});
    } else if (!value.empty()) {
      head.push_back({callerLines[j], false});
    }
  }
  for (std::size_t j = 0; j < callerLines.size(); ++j) {
    if (taken[j]) continue;
    const std::string_view line = callerLines[j];
    // The transport frames the body: a length it did not write, or a coding
    // it does not apply, would misframe it.
    if (SameName(line, "Content-Length")) continue;
    if (SameName(line, "Transfer-Encoding") && !chunked) continue;
    head.push_back({std::string(line), false});
  }
  return head;
}

}  // namespace

TLineList ComposeRequestHead(const TUrl& url, const THeadSettings& settings, const TLineList& callerLines) {
  TLineList head;
  for (THeadLine& line : Compose(url, settings, callerLines)) head.push_back(std::move(line.Text));
  if (!head.back().empty()) head.emplace_back();
  return head;
}

TLineList TransportLinesOfHead(const TUrl& url, const THeadSettings& settings, const TLineList& callerLines) {
  TLineList lines;
  for (THeadLine& line : Compose(url, settings, callerLines))
    if (line.Own) lines.push_back(std::move(line.Text));
  return lines;
}

bool SendsChunked(const TLineList& callerLines, std::string_view protocol) {
  if (protocol != "1.1") return false;
  for (const std::string& line : callerLines)
    if (SameName(line, "Transfer-Encoding")) return UpperCase(LineValue(line)) == "CHUNKED";
  return false;
}

std::string HeadLinesError(const TLineList& callerLines, std::uint64_t bodySize, std::string_view protocol) {
  for (const std::string& line : callerLines) {
    if (SameName(line, "Content-Length") && LineValue(line) != std::to_string(bodySize)) {
      return "The Content-Length line says \"" + LineValue(line) + "\" but the body is " + std::to_string(bodySize) +
             " bytes; leave the line out and the length is written for you.";
    }
    if (!SameName(line, "Transfer-Encoding")) continue;
    if (UpperCase(LineValue(line)) != "CHUNKED")
      return "Transfer-Encoding \"" + LineValue(line) + "\" cannot be sent: only chunked is applied to the body.";
    if (protocol != "1.1")
      return "Transfer-Encoding: chunked needs HTTP/1.1; HTTP/" + std::string(protocol) + " has none.";
  }
  return {};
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

std::string ChunkedBody(std::string_view body) {
  std::string out;
  if (!body.empty()) {
    char size[24];
    std::snprintf(size, sizeof size, "%zx\r\n", body.size());
    out.reserve(body.size() + 32);
    out.append(size).append(body).append("\r\n");
  }
  return out.append("0\r\n\r\n");
}

}  // namespace halvorn
