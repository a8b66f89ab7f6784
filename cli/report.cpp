#include "cli/report.h"

#include <cstdio>
#include <utility>

#include "cli/exit_status.h"
#include "format/json_writer.h"

namespace halvorn::cli {

namespace {

// The request as sent, split into its head lines (masked) and its body.
std::pair<TLineList, std::string_view> SplitRequest(std::string_view request) {
  const std::size_t end = request.find("\r\n\r\n");
  const std::size_t bodyAt = end == std::string_view::npos ? request.size() : end + 4;
  TLineList head = TextToLines(request.substr(0, bodyAt));
  for (std::string& line : head) line = MaskCredentialLine(line);
  return {std::move(head), request.substr(bodyAt)};
}

// The request an exchange sent: its head's lines, masked, and its body.
std::pair<TLineList, std::string_view> SplitRequest(const TExchangeRecord& exchange) {
  return {SplitRequest(exchange.RequestHead).first,
          exchange.RequestBody ? std::string_view(*exchange.RequestBody) : std::string_view()};
}

void WriteLines(TJsonWriter& json, const TLineList& lines) {
  json.BeginArray();
  for (const std::string& line : lines) json.String(line);
  json.EndArray();
}

struct TPhase {
  const char* Name;
  double TExchangeTimes::*Time;
};
constexpr TPhase kPhases[] = {
    {"name_lookup", &TExchangeTimes::NameLookup},
    {"connect", &TExchangeTimes::Connect},
    {"tls_handshake", &TExchangeTimes::TlsHandshake},
    {"request_written", &TExchangeTimes::RequestWritten},
    {"first_byte", &TExchangeTimes::FirstByte},
    {"last_byte", &TExchangeTimes::LastByte},
    {"total", &TExchangeTimes::Total},
};

}  // namespace

void WriteFailure(TJsonWriter& json, const TFailure& failure) {
  if (!failure.Failed()) {
    json.Null();
    return;
  }
  json.BeginObject().Key("kind").String(FailureName(failure.Kind)).Key("text").String(failure.Text).EndObject();
}

void WriteExchange(TJsonWriter& json, const TExchangeRecord& exchange) {
  const auto [head, body] = SplitRequest(exchange);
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
    if (exchange.Tunnel.Request.empty()) {
      json.Null();
    } else {
      json.BeginObject().Key("request");
      WriteLines(json, SplitRequest(exchange.Tunnel.Request).first);
      json.Key("answer");
      WriteLines(json, exchange.Tunnel.Answer);
      json.EndObject();
    }
    json.EndObject();
  }
  json.Key("request").BeginObject().Key("head");
  WriteLines(json, head);
  json.Bytes("body", body).EndObject();
  json.Key("response_head");
  WriteLines(json, exchange.ResponseHead);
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
  for (const TPhase& phase : kPhases) {
    const double ms = exchange.Times.*phase.Time;
    json.Key(phase.Name);
    if (ms < 0)
      json.Null();
    else
      json.Number(ms);
  }
  json.EndObject().EndObject();
}

namespace {

// The lines with a prefix each, and no blank after it on an empty line.
void AppendPrefixed(std::string& out, const char* prefix, const TLineList& lines) {
  for (const std::string& line : lines) {
    out += prefix;
    if (!line.empty()) out += " " + line;
    out += '\n';
  }
}

std::string Milliseconds(double ms) {
  if (ms < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", ms);
  return text;
}

}  // namespace

std::string HeadText(const TLineList& headerLines) {
  // Each head as received ends in its empty line; one that does not gets it.
  std::string out = LinesToText(headerLines);
  if (headerLines.empty() || !headerLines.back().empty()) out += '\n';
  return out;
}

std::string AnswerText(const TQueryResult& result, TPart part) {
  std::string out;
  if (part != TPart::Body) out = HeadText(result.HeaderLines);
  if (part != TPart::Headers) out += result.Body;
  return out;
}

std::string VerboseText(const TQueryResult& result) {
  std::string out;
  for (std::size_t i = 0; i < result.Exchanges.size(); ++i) {
    const TExchangeRecord& exchange = result.Exchanges[i];
    out +=
        "* Exchange " + std::to_string(i + 1) + ": " + exchange.Host + " port " + exchange.Port +
        (exchange.ReusedConnection ? ", kept connection" : ", new connection") + (exchange.Tls ? ", TLS" : "") +
        (exchange.Proxy.empty() ? "" : ", via the proxy " + exchange.Proxy + " (from " + exchange.ProxyOrigin + ")") +
        "\n";
    if (!exchange.Tunnel.Request.empty()) {
      AppendPrefixed(out, "> [proxy]", SplitRequest(exchange.Tunnel.Request).first);
      AppendPrefixed(out, "< [proxy]", exchange.Tunnel.Answer);
    }
    const auto [head, body] = SplitRequest(exchange);
    AppendPrefixed(out, ">", head);
    AppendPrefixed(out, ">", TextToLines(body));
    AppendPrefixed(out, "<", exchange.ResponseHead);
    for (const TPhase& phase : kPhases) {
      out += std::string("* ") + phase.Name + ": " + Milliseconds(exchange.Times.*phase.Time) + "\n";
    }
    out += "* Sent " + std::to_string(exchange.BytesSent) + " bytes, received " +
           std::to_string(exchange.BytesReceived) + " bytes, body " + std::to_string(exchange.BodySize) + " bytes\n";
    if (exchange.Failure.Failed()) out += "* Failed: " + exchange.Failure.Text + "\n";
  }
  return out;
}

std::string QueryJsonStart(const TCliOptions& options) {
  TJsonWriter json;
  json.BeginObject().Key("url").String(MaskUrlPassword(options.Url)).Key("query").String(options.QueryName);
  return json.Text();
}

std::string QueryJsonHead(std::optional<std::uint32_t> status, const std::string& text, const TLineList& headerLines) {
  TJsonWriter json;  // members after the start's: each written with its comma
  json.Key("status");
  // No status line, or one whose code is not three digits: no status to give.
  if (status && *status != 0)
    json.Integer(*status);
  else
    json.Null();
  json.Key("text").String(text).Key("headers");
  WriteLines(json, headerLines);
  return "," + json.Text() + ",\"body\":[";
}

std::string QueryJsonEnd(const TQueryResult& result, bool headWritten) {
  std::string out;
  if (!headWritten) out = QueryJsonHead(result.StatusCode, result.StatusText, result.HeaderLines);
  TJsonWriter json;
  json.Key("failure");
  WriteFailure(json, result.Failure);
  json.Key("answered").Bool(result.Answered).Key("exchanges").BeginArray();
  for (const TExchangeRecord& exchange : result.Exchanges) WriteExchange(json, exchange);
  json.EndArray();
  return out + "]," + json.Text() + "}\n";
}

std::string QueryJson(const TCliOptions& options, const TQueryResult& result) {
  std::string out = QueryJsonStart(options);
  if (result.Answered) out += QueryJsonHead(result.StatusCode, result.StatusText, result.HeaderLines);
  TJsonBodyPieces body;
  out += body.Add(result.Body);
  out += body.Finish();
  return out + QueryJsonEnd(result, result.Answered);
}

}  // namespace halvorn::cli
