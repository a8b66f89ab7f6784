/*
 * Turns verdicts, server text, failures and exchanges into the strings and JSON that reports are
 * made of. WriteExchange does the largest part: it has MaskedRequestParts split the request and
 * mask its head line by line, then writes its members in a fixed order to the caller's writer.
 * WriteLineArray and WriteFailure each write one value there, so a key has to be written before
 * them.
 */
#include "format/report_pieces.h"

#include "http/credential_mask.h"

namespace halvorn {

std::string VerdictMark(TVerdictLevel level) {
  switch (level) {
    case TVerdictLevel::Ok:
      return "ok";
    case TVerdictLevel::Warning:
      return "WARNING";
    case TVerdictLevel::Failure:
      return "FAILURE";
    case TVerdictLevel::NotApplicable:
      return "n/a";
  }
  return "ok";
}

std::string Shown(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20; the cast
    // lets UTF-8 text through whole.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) {
      // ESC (0x1b) comes out as \1B: high half 1, low half 0xb.
      out += '\\';
      out += kHex[b >> 4];
      out += kHex[b & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

std::pair<TLineList, std::string_view> MaskedRequestParts(std::string_view request) {
  const std::size_t end = request.find("\r\n\r\n");
  // The blank line that ends the head stays with the head. Without one, the whole request counts
  // as head and is masked, and the body is empty.
  const std::size_t bodyAt = end == std::string_view::npos ? request.size() : end + 4;
  TLineList head = TextToLines(request.substr(0, bodyAt));
  for (std::string& line : head) line = MaskCredentialLine(line);
  // The head is a new list, but the body still points into the caller's bytes, which must outlive
  // it.
  return {std::move(head), request.substr(bodyAt)};
}

std::pair<TLineList, std::string_view> MaskedRequestParts(const TExchangeRecord& exchange) {
  // The record keeps its body apart from its head, so only the first part of the split is used; a
  // record without a body gives an empty view.
  return {MaskedRequestParts(exchange.RequestHead).first,
          exchange.RequestBody ? std::string_view(*exchange.RequestBody) : std::string_view()};
}

void WriteLineArray(TJsonWriter& json, const TLineList& lines) {
  json.BeginArray();
  for (const std::string& line : lines) json.String(line);
  json.EndArray();
}

std::string FailureName(TFailureKind kind) {
  switch (kind) {
    case TFailureKind::None:
      return "none";
    case TFailureKind::UrlRefused:
      return "url-refused";
    case TFailureKind::HostNotFound:
      return "host-not-found";
    case TFailureKind::ConnectionRefused:
      return "connection-refused";
    case TFailureKind::ConnectFailed:
      return "connect-failed";
    case TFailureKind::TlsFailed:
      return "tls-failed";
    case TFailureKind::TimedOut:
      return "timed-out";
    case TFailureKind::ConnectionClosed:
      return "connection-closed";
    case TFailureKind::BadResponse:
      return "bad-response";
    case TFailureKind::Cancelled:
      return "cancelled";
    case TFailureKind::CredentialsRefused:
      return "credentials-refused";
    case TFailureKind::BadCredentials:
      return "bad-credentials";
    case TFailureKind::BodyTooLarge:
      return "body-too-large";
    case TFailureKind::OutOfMemory:
      return "out-of-memory";
    case TFailureKind::ProxyFailed:
      return "proxy-failed";
  }
  return "unknown";
}

void WriteFailure(TJsonWriter& json, const TFailure& failure) {
  if (!failure.Failed()) {
    json.Null();
    return;
  }
  json.BeginObject().Key("kind").String(FailureName(failure.Kind)).Key("text").String(failure.Text).EndObject();
}

void WriteExchange(TJsonWriter& json, const TExchangeRecord& exchange) {
  const auto [head, body] = MaskedRequestParts(exchange);
  json.BeginObject()
      .Key("method")
      .String(exchange.Method)
      .Key("url")
      .String(MaskUrlPassword(exchange.Url))
      .Key("host")
      .String(exchange.Host)
      .Key("port")
      .String(exchange.Port)
      .Key("tls")
      .Bool(exchange.Tls)
      .Key("reused_connection")
      .Bool(exchange.ReusedConnection);
  json.Key("proxy");
  if (exchange.Proxy.empty()) {
    json.Null();
  } else {
    json.BeginObject().Key("address").String(exchange.Proxy).Key("from").String(exchange.ProxyOrigin);
    json.Key("connect");
    // With a proxy but no tunnel request, connect is null rather than left out, so the key is
    // there whenever proxy is an object.
    if (exchange.Tunnel.Request.empty()) {
      json.Null();
    } else {
      json.BeginObject().Key("request");
      WriteLineArray(json, MaskedRequestParts(exchange.Tunnel.Request).first);
      json.Key("answer");
      WriteLineArray(json, exchange.Tunnel.Answer);
      json.EndObject();
    }
    json.EndObject();
  }
  json.Key("request").BeginObject().Key("head");
  WriteLineArray(json, head);
  json.Bytes("body", body).EndObject();
  json.Key("response_head");
  WriteLineArray(json, exchange.ResponseHead);
  // The chain ends on a key: WriteFailure has to follow at once, and it gives a value either way.
  json.Key("body_size")
      .Integer(static_cast<long long>(exchange.BodySize))
      .Key("bytes_sent")
      .Integer(static_cast<long long>(exchange.BytesSent))
      .Key("bytes_received")
      .Integer(static_cast<long long>(exchange.BytesReceived))
      .Key("ok")
      .Bool(!exchange.Failure.Failed())
      .Key("failure");
  WriteFailure(json, exchange.Failure);
  json.Key("times_ms").BeginObject();
  for (const TExchangePhase& phase : kExchangePhases) {
    const double ms = exchange.Times.*phase.Time;
    json.Key(phase.Name);
    // A negative time means the phase has none: -1 gives null, while 0 stays a number.
    if (ms < 0)
      json.Null();
    else
      json.Number(ms);
  }
  json.EndObject().EndObject();
}

}  // namespace halvorn
