// The second half of an exchange: status line, header block, body framing.
#include <algorithm>

#include "http/httpsend.h"

namespace halvorn {

namespace {

// The value of a header line: the text after its first space, trimmed.
std::string HeaderValue(std::string_view line) { return Trim(SeparateRight(line, " ")); }

bool StartsFolded(const std::string& line) {
  const char c = line.front();
  return c == ' ' || c == '"' || c == ':' || c == '=';
}

// Joins a header line with the continuation lines that follow it.
std::string UnfoldHeaderLine(const TLineList& raw, std::size_t& pos) {
  std::string joined = raw[pos++];
  if (!joined.empty()) {
    while (pos + 1 < raw.size()) {
      std::string next = raw[pos];
      if (next.empty()) break;
      std::replace(next.begin(), next.end(), '\t', ' ');
      if (!StartsFolded(next)) break;
      joined += ' ';
      joined += Trim(next);
      ++pos;
    }
  }
  std::size_t end = joined.size();
  while (end > 0 && static_cast<unsigned char>(joined[end - 1]) <= 0x20) --end;
  joined.resize(end);
  return joined;
}

}  // namespace

bool THTTPSend::ReadResponse(const std::string& method) {
  ResetMessage();
  std::int64_t expected_length = -1;
  BodyEncoding = TE_UNKNOWN;

  do {
    std::string line;
    do {
      line = sock_.RecvString(Timeout);
    } while (line.empty() && sock_.LastError() == 0);
    if (StartsWithNoCase(line, "HTTP/")) {
      Headers.push_back(line);
      ParseStatusLine(line);
    } else {
      // No status line: this line is the start of the body.
      Document.Data += line;
      Document.Data += "\r\n";
      ResultCode = 0;
    }
  } while (sock_.LastError() == 0 && ResultCode == 100);

  bool close_flag = Protocol != "1.1";
  if (!Headers.empty()) ReadHeaderBlock(expected_length, close_flag);

  if (sock_.LastError() != 0) return false;

  bool result = true;
  const bool no_body = UpperCase(method) == "HEAD" || ResultCode == 204 || ResultCode == 304;
  if (!no_body) {
    switch (BodyEncoding) {
      case TE_UNKNOWN: result = ReadUntilClose(); break;
      case TE_IDENTITY: result = ReadKnownLength(expected_length); break;
      case TE_CHUNKED: result = ReadChunkedBody(); break;
    }
  }

  Document.Position = 0;
  if (close_flag) {
    sock_.CloseSocket();
    ConnectedHost.clear();
    ConnectedPort.clear();
  }
  return result;
}

void THTTPSend::ParseStatusLine(const std::string& line) {
  const std::string rest = Trim(SeparateRight(line, " "));
  ResultCode = ParseInt32(Trim(SeparateLeft(rest, " "))).value_or(0);
  ResultString = Trim(SeparateRight(rest, " "));
  if (ResultString == rest) ResultString.clear();
}

void THTTPSend::ReadHeaderBlock(std::int64_t& expected_length, bool& close_flag) {
  TLineList raw;
  for (;;) {
    raw.push_back(sock_.RecvString(Timeout));
    if (raw.back().empty() || sock_.LastError() != 0) break;
  }
  std::size_t pos = 0;
  while (pos < raw.size()) {
    Headers.push_back(UnfoldHeaderLine(raw, pos));
    const std::string& line = Headers.back();
    const std::string upper = UpperCase(line);
    if (upper.starts_with("CONTENT-LENGTH:")) {
      expected_length = ParseInt32(HeaderValue(line)).value_or(-1);
      if (expected_length != -1 && BodyEncoding == TE_UNKNOWN) BodyEncoding = TE_IDENTITY;
    } else if (upper.starts_with("CONTENT-TYPE:")) {
      MimeType = HeaderValue(line);
    } else if (upper.starts_with("TRANSFER-ENCODING:")) {
      if (UpperCase(HeaderValue(line)).find("CHUNKED") != std::string::npos) BodyEncoding = TE_CHUNKED;
    } else if (upper.starts_with("CONNECTION:")) {
      if (upper.find("CLOSE") != std::string::npos) close_flag = true;
    }
  }
}

bool THTTPSend::ReadUntilClose() {
  for (;;) {
    sock_.RecvPacketInto(Document.Data, Timeout);
    if (sock_.LastError() != 0) break;
  }
  if (sock_.LastError() == kErrConnReset) {
    sock_.ResetLastError();
    return true;
  }
  return false;
}

bool THTTPSend::ReadKnownLength(std::int64_t length) {
  if (length <= 0) return true;
  DownloadSize = static_cast<std::int32_t>(length);
  sock_.RecvBytesInto(Document.Data, static_cast<std::uint64_t>(length), Timeout);
  Document.Position = Document.Data.size();
  return sock_.LastError() == 0;
}

bool THTTPSend::ReadChunkedBody() {
  for (;;) {
    std::string line;
    do {
      line = sock_.RecvString(Timeout);
    } while (line.empty() && sock_.LastError() == 0);
    if (sock_.LastError() != 0) break;
    const std::string size_text = Trim(SeparateLeft(Trim(SeparateLeft(line, " ")), ";"));
    const std::uint32_t size = ParseHex32(size_text).value_or(0);
    if (size == 0) break;
    if (!ReadKnownLength(size)) break;
  }
  return sock_.LastError() == 0;
}

}  // namespace halvorn
