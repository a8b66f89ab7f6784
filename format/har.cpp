/*
 * Writes recorded exchanges as a HAR 1.2 document, the JSON form in which browsers save their
 * network log. HarDocument opens the log and hands each entry in turn to WriteEntry, which splits
 * the recorded heads into start line and fields and then writes request, response and timings. All
 * helpers append to the same TJsonWriter, so the order of calls is the order in the document, and
 * every Begin needs its End. Header lines and the URL are masked before they are written; bodies
 * are written as they were kept.
 */
#include "format/har.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "base/text.h"
#include "format/json_writer.h"
#include "http/answer_head.h"
#include "http/auth.h"
#include "http/credential_mask.h"
#include "http/url.h"

namespace halvorn {

namespace {

// "2027-01-03T07:30:00.123Z".
std::string IsoTime(std::chrono::system_clock::time_point at) {
  // The count is split into whole seconds for the calendar and a remainder for the fraction: 1500
  // ms gives 1970-01-01T00:00:01.500Z.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  // Gives UTC, as the closing Z promises, and fills the caller's own tm instead of a shared static
  // one.
  gmtime_r(&seconds, &utc);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

// A message head split for the writers below. Both members stay empty when nothing was recorded,
// and WriteEntry tests StartLine for that.
struct THead {
  std::string StartLine;
  TLineList Fields;
};

// The request head as recorded: the request line, then the header lines.
THead RequestHeadOf(const TExchangeRecord& e) {
  THead head;
  TLineList lines = TextToLines(e.RequestHead);
  if (lines.empty()) return head;
  head.StartLine = lines.front();
  // Stops at the blank line that ends the head, so nothing after it is taken for a field.
  for (std::size_t i = 1; i < lines.size() && !lines[i].empty(); ++i) head.Fields.push_back(lines[i]);
  return head;
}

// The final answer's head: after the last status line (interim answers come
// before it).
THead ResponseHeadOf(const TExchangeRecord& e) {
  THead head;
  // The list's size stands for "no status line found". With "HTTP/1.1 100 Continue", "", "HTTP/1.1
  // 200 OK" the loop ends with last = 2.
  std::size_t last = e.ResponseHead.size();
  for (std::size_t i = 0; i < e.ResponseHead.size(); ++i)
    if (e.ResponseHead[i].starts_with("HTTP/")) last = i;
  if (last == e.ResponseHead.size()) return head;
  head.StartLine = e.ResponseHead[last];
  for (std::size_t i = last + 1; i < e.ResponseHead.size() && !e.ResponseHead[i].empty(); ++i)
    head.Fields.push_back(e.ResponseHead[i]);
  return head;
}

std::string NameOf(std::string_view line) { return Trim(line.substr(0, line.find(':'))); }

// A field that is absent reads the same as one with an empty value.
std::string FieldValue(const THead& head, std::string_view name) { return HeadValue(head.Fields, name).value_or(""); }

void WriteHeaders(TJsonWriter& json, const THead& head) {
  json.Key("headers").BeginArray();
  for (const std::string& line : head.Fields) {
    // Masked before the split, so name and value both come from the masked line.
    const std::string shown = MaskSecretLine(line);
    json.BeginObject().Key("name").String(NameOf(shown)).Key("value").String(LineValue(shown)).EndObject();
  }
  json.EndArray();
}

// "HTTP/1.1" of "GET / HTTP/1.1", or of "HTTP/1.1 200 OK".
std::string VersionOf(const std::string& line, bool request) {
  if (!request) return line.substr(0, line.find(' '));
  // Searched from the end, so that a target which itself holds " HTTP/" does not mislead it. A
  // request line without a version is the HTTP/0.9 form.
  const std::size_t at = line.rfind(" HTTP/");
  return at == std::string::npos ? "HTTP/0.9" : line.substr(at + 1);
}

void WriteQueryString(TJsonWriter& json, const std::string& url) {
  json.Key("queryString").BeginArray();
  const std::size_t question = url.find('?');
  if (question != std::string::npos) {
    // Without a fragment, npos minus the offset is still a huge count, which substr clips at the
    // end of the text. "/a?x=1&y#z" gives "x=1&y".
    const std::string query = url.substr(question + 1, url.find('#', question) - question - 1);
    std::size_t at = 0;
    // The last piece sets at to size + 1, which ends the loop. After a trailing "&" one more round
    // sees an empty pair and skips it, as it does between two "&" in a row.
    while (at <= query.size()) {
      const std::size_t end = std::min(query.find('&', at), query.size());
      const std::string pair = query.substr(at, end - at);
      if (!pair.empty()) {
        const std::size_t equals = pair.find('=');
        // Split at the first "=": "a=b=c" gives a and "b=c", and "y" alone gives y with an empty
        // value. Percent escapes are left as they are.
        json.BeginObject().Key("name").String(pair.substr(0, equals));
        json.Key("value").String(equals == std::string::npos ? std::string() : pair.substr(equals + 1)).EndObject();
      }
      at = end + 1;
    }
  }
  json.EndArray();
}

// Text when it is UTF-8, else base64 with the encoding said.
void WriteText(TJsonWriter& json, std::string_view bytes, const char* encodingKey) {
  // A JSON string holds Unicode text, so other bytes cannot go in directly.
  if (IsValidUtf8(bytes)) {
    json.Key("text").String(bytes);
  } else {
    json.Key("text").String(Base64(bytes)).Key(encodingKey).String("base64");
  }
}

// The length of a phase from two moments on one clock. An end below 0 was never reached and gives
// -1, an unknown start counts as 0, and an end before its start gives 0: Phase(30, -1) is 30,
// Phase(10, 12) is 0.
double Phase(double end, double start) { return end < 0 ? -1 : std::max(0.0, end - std::max(0.0, start)); }

// Turns moments counted from one start into lengths. NameLookup 5, Connect 20, TlsHandshake 50,
// RequestWritten 51, FirstByte 80 and LastByte 95 give dns 5, connect 45, ssl 30, send 1, wait 29
// and receive 15. Without ssl, which lies inside connect, these add up to 95.
void WriteTimings(TJsonWriter& json, const TExchangeTimes& t) {
  const double dns = t.NameLookup < 0 ? -1 : t.NameLookup;
  // HAR's connect includes the TLS handshake; ssl is that part of it.
  const double connected = t.TlsHandshake >= 0 ? t.TlsHandshake : t.Connect;
  const double connect = t.Connect < 0 ? -1 : Phase(connected, t.NameLookup);
  const double ssl = t.TlsHandshake < 0 ? -1 : Phase(t.TlsHandshake, t.Connect);
  // Sending starts after the latest step that took place; steps that did not happen are negative
  // and lose to the others.
  const double sendFrom = std::max({0.0, t.NameLookup, t.Connect, t.TlsHandshake});
  // HAR lets dns, connect and ssl be -1 for "does not apply", but send, wait and receive must not
  // be negative, so an unreached phase becomes 0.
  const double send = std::max(0.0, Phase(t.RequestWritten, sendFrom));
  const double wait = std::max(0.0, Phase(t.FirstByte, t.RequestWritten));
  const double receive = std::max(0.0, Phase(t.LastByte, t.FirstByte));
  json.Key("timings").BeginObject().Key("blocked").Integer(-1).Key("dns").Number(dns).Key("connect").Number(connect);
  json.Key("ssl").Number(ssl).Key("send").Number(send).Key("wait").Number(wait).Key("receive").Number(receive);
  json.EndObject();
}

void WriteEntry(TJsonWriter& json, const THarEntry& entry) {
  // Exchange is followed without a test, so each entry must point to a record that lives through
  // the call.
  const TExchangeRecord& e = *entry.Exchange;
  const THead request = RequestHeadOf(e);
  const THead response = ResponseHeadOf(e);
  // The query string below is cut from this masked text too, so the address is written in one form
  // throughout.
  const std::string url = MaskUrlPassword(e.Url);
  json.BeginObject().Key("startedDateTime").String(IsoTime(e.Started));
  json.Key("time").Number(std::max(0.0, e.Times.Total));

  json.Key("request").BeginObject();
  // A request that never went out has no request line: the method as asked.
  const bool sentLine = !request.StartLine.empty();
  json.Key("method").String(sentLine ? request.StartLine.substr(0, request.StartLine.find(' ')) : UpperCase(e.Method));
  json.Key("url").String(url).Key("httpVersion").String(sentLine ? VersionOf(request.StartLine, true) : "");
  json.Key("cookies").BeginArray().EndArray();
  WriteHeaders(json, request);
  WriteQueryString(json, url);
  // The size of the head as recorded, which can differ from the masked lines written above.
  json.Key("headersSize").Integer(static_cast<long long>(e.RequestHead.size()));
  const std::string_view sent = e.RequestBody ? std::string_view(*e.RequestBody) : std::string_view();
  json.Key("bodySize").Integer(static_cast<long long>(sent.size()));
  if (!sent.empty()) {
    json.Key("postData").BeginObject().Key("mimeType").String(FieldValue(request, "Content-Type"));
    json.Key("params").BeginArray().EndArray();
    // HAR has no encoding field for posted data, and its custom fields start with an underscore;
    // the response's content below uses the standard "encoding".
    WriteText(json, sent, "_encoding");
    json.EndObject();
  }
  json.EndObject();

  json.Key("response").BeginObject();
  const std::string& status = response.StartLine;
  // In "HTTP/1.1 404 Not Found" the space is at 8, the code is the three characters from 9 and the
  // reason starts at 13. "HTTP/1.1 200" has 12 characters, fewer than 13, so its reason is empty;
  // a code that is no number is written as 0.
  const std::size_t codeAt = status.find(' ');
  const std::string code = codeAt == std::string::npos ? std::string() : status.substr(codeAt + 1, 3);
  const std::optional<std::int32_t> number = ParseInt32(code);
  json.Key("status").Integer(number ? *number : 0);
  json.Key("statusText")
      .String(codeAt == std::string::npos || status.size() < codeAt + 5 ? std::string() : status.substr(codeAt + 5));
  json.Key("httpVersion").String(status.empty() ? std::string() : VersionOf(status, false));
  json.Key("cookies").BeginArray().EndArray();
  WriteHeaders(json, response);
  json.Key("content").BeginObject().Key("size").Integer(static_cast<long long>(e.BodySize));
  json.Key("mimeType").String(FieldValue(response, "Content-Type"));
  if (entry.BodyKept)
    WriteText(json, entry.ResponseBody, "encoding");
  else if (e.BodySize > 0)
    json.Key("comment").String("the body was not kept");
  json.EndObject();
  json.Key("redirectURL").String(FieldValue(response, "Location"));
  // The head's bytes on the wire were not counted apart from the body's.
  json.Key("headersSize").Integer(-1);
  // A transfer coding such as chunked adds bytes of its own on the wire, so BodySize would not be
  // the transferred size and -1, unknown, is written.
  const bool framed = !FieldValue(response, "Transfer-Encoding").empty();
  json.Key("bodySize").Integer(response.StartLine.empty() || framed ? -1 : static_cast<long long>(e.BodySize));
  json.EndObject();

  json.Key("cache").BeginObject().EndObject();
  WriteTimings(json, e.Times);
  // HAR wants an IP address here; a host given by name is left out, as the name is not resolved
  // here.
  if (IsAddressLiteral(e.Host)) json.Key("serverIPAddress").String(e.Host);
  if (e.Failure.Failed()) json.Key("comment").String(e.Failure.Text);
  json.EndObject();
}

}  // namespace

std::string HarDocument(std::span<const THarEntry> entries, std::string_view creatorVersion) {
  TJsonWriter json;
  json.BeginObject().Key("log").BeginObject().Key("version").String("1.2");
  json.Key("creator").BeginObject().Key("name").String("Halvorn").Key("version").String(creatorVersion).EndObject();
  json.Key("entries").BeginArray();
  // Entries keep the order in which the caller lists them.
  for (const THarEntry& entry : entries) WriteEntry(json, entry);
  json.EndArray().EndObject().EndObject();
  return json.Text() + "\n";
}

}  // namespace halvorn
