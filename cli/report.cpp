/*
 * Turns query results into the three forms the command line prints: plain answer bytes, a prefixed
 * trace of the exchanges, and one JSON document. The JSON comes in text fragments that are not
 * valid alone: QueryJsonStart opens the object, QueryJsonHead opens the body's array, and
 * QueryJsonEnd closes both. They must therefore be joined in that order, with the body pieces
 * between the last two. No state is kept between calls, so the caller tells QueryJsonEnd whether
 * the head is already out.
 */
#include "cli/report.h"

#include <cstdio>
#include <utility>

#include "cli/exit_status.h"
#include "format/json_writer.h"

namespace halvorn::cli {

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
  // A negative time has no duration to show; 12.3456 gives "12.346 ms".
  if (ms < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", ms);
  return text;
}

}  // namespace

std::string HeadText(const TLineList& headerLines) {
  // Each head as received ends in its empty line; one that does not gets it.
  std::string out = LinesToText(headerLines);
  // The empty() test comes first because back() needs an element; an empty list still gives the
  // one empty line.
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
      // Only the head of the masked proxy request is shown; its second part is dropped.
      AppendPrefixed(out, "> [proxy]", MaskedRequestParts(exchange.Tunnel.Request).first);
      AppendPrefixed(out, "< [proxy]", exchange.Tunnel.Answer);
    }
    const auto [head, body] = MaskedRequestParts(exchange);
    AppendPrefixed(out, ">", head);
    // The body is split into lines so that each one carries the prefix, not just the first.
    AppendPrefixed(out, ">", TextToLines(body));
    AppendPrefixed(out, "<", exchange.ResponseHead);
    for (const TExchangePhase& phase : kExchangePhases) {
      // The phase table holds pointers to members of Times, so a phase added there is printed here
      // without a change.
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
  // EndObject is not called: the object stays open for the later fragments.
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
  WriteLineArray(json, headerLines);
  // This writer knows nothing of the members before it, so the joining comma is put in by hand.
  // Status 200 with text "OK" gives ,"status":200,"text":"OK","headers": and so on, up to the open
  // bracket.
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
  // The bracket closes the array QueryJsonHead opened, the brace the object from QueryJsonStart.
  return out + "]," + json.Text() + "}\n";
}

std::string QueryJson(const TCliOptions& options, const TQueryResult& result) {
  std::string out = QueryJsonStart(options);
  if (result.Answered) out += QueryJsonHead(result.StatusCode, result.StatusText, result.HeaderLines);
  TJsonBodyPieces body;
  out += body.Add(result.Body);
  out += body.Finish();
  // Answered decides both here and above, so the head is written exactly once.
  return out + QueryJsonEnd(result, result.Answered);
}

}  // namespace halvorn::cli
