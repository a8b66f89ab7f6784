// The second half of an exchange: status line, header block, body framing.
#include <algorithm>
#include <charconv>
#include <optional>

#include "http/httpsend.h"
#include "http/limits.h"

namespace halvorn {

namespace {

// The value of a header line: the text after its first space, trimmed.
std::string HeaderValue(std::string_view line) { return Trim(SeparateRight(line, " ")); }

// Whether a line continues the header line before it (a TAB and a CR count
// as a space).
bool StartsFolded(const std::string& line) {
  const char c = line.front();
  return c == ' ' || c == '\t' || c == '\r' || c == '"' || c == ':' || c == '=';
}

// A head line as it is read: a CR that ends no line is a blank (RFC 9112
// 2.2), so that it can never start a header line of its own.
std::string AsRead(std::string_view line) {
  std::string read(line);
  std::replace(read.begin(), read.end(), '\r', ' ');
  return read;
}

// The line end a head line came with (LF, or CR LF), taken off.
const char* TakeLineEnd(std::string& line) {
  if (!line.ends_with('\n')) return "";
  line.pop_back();
  if (!line.ends_with('\r')) return "\n";
  line.pop_back();
  return "\r\n";
}

void DropTrailingBlanks(std::string& line) {
  std::size_t end = line.size();
  while (end > 0 && static_cast<unsigned char>(line[end - 1]) <= 0x20) --end;
  line.resize(end);
}

bool IsInterim(std::int32_t code) { return code >= 100 && code < 200 && code != 101; }

// A Content-Length value: decimal digits, or a list of equal ones, as the
// digits without leading zeros; nullopt for anything else.
std::optional<std::string> LengthDigits(std::string_view value) {
  std::optional<std::string> digits;
  for (;;) {
    const std::string item = Trim(SeparateLeft(value, ","));
    if (item.empty() || !std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    const std::size_t first = std::min(item.find_first_not_of('0'), item.size() - 1);
    std::string normal = item.substr(first);
    if (digits && *digits != normal) return std::nullopt;
    digits = std::move(normal);
    const std::size_t comma = value.find(',');
    if (comma == std::string_view::npos) return digits;
    value.remove_prefix(comma + 1);
  }
}

}  // namespace

// One answer's head as it is read: what it has cost so far against the
// limits, and what its header lines say about the body.
struct THTTPSend::HeadState {
  std::size_t lines = 0;
  std::size_t bytes = 0;
  const char* failure = nullptr;      // a limit passed: the exchange ends at once
  const char* framing = nullptr;      // a Content-Length that cannot be trusted
  std::optional<std::string> length;  // digits of the first Content-Length
  std::optional<std::uint64_t> expected_length;
  // The last coding a Transfer-Encoding line names (RFC 9112 6.1); set when
  // any such line came, which makes Content-Length meaningless (6.3).
  std::optional<std::string> final_coding;
  bool close_flag = false;
  bool keep_alive = false;    // a Connection line names keep-alive
  std::string status;         // the last status line read
  const char* line_end = "";  // what ended the last line read; "" when its end never came
};

bool THTTPSend::ReadResponse(const std::string& method) {
  ResetMessage();
  response_read_ = true;
  BodyEncoding = TE_UNKNOWN;
  passing_on_ = sink_failed_ = false;
  passed_on_ = 0;
  received_head_.clear();
  HeadState head;
  head.close_flag = Protocol != "1.1";
  sock_.MaxLineLength = kMaxHeadLineLength;

  // Status line; interim answers are kept in Headers and passed over.
  for (int interim = 0;; ++interim) {
    std::string line;
    while (ReadHeadLine(line, head) && line.empty()) {
    }
    if (head.failure) return FailExchange(head.failure, &head);
    const bool ended = sock_.LastError() == 0;
    if (!StartsWithNoCase(line, "HTTP/")) {
      // No status line: what came is the start of the body, byte for byte.
      ResultCode = 0;
      if (line.empty()) return false;  // nothing came
      received_head_.pop_back();
      if (ended) {
        Document.Data += line;
        Document.Data += head.line_end;
        break;
      }
      // A body that the close ends: its bytes wait in the socket for the body's reader.
      if (sock_.LastFailureKind() == TFailureKind::ConnectionClosed) {
        sock_.ResetLastError();
        break;
      }
      Document.Data = std::move(line);
      return false;
    }
    if (!ended) {
      ResultCode = 0;  // a status line cut short: only the record's head shows it
      return false;
    }
    Headers.push_back(line);
    ParseStatusLine(line);
    head.status = std::move(line);
    if (!IsInterim(ResultCode)) break;
    if (interim == kMaxInterimAnswers) return FailExchange(kTooManyInterim, &head);
    ReadHeaderBlock(head, true);
    if (head.failure) return FailExchange(head.failure, &head);
    if (sock_.LastError() != 0) return false;
  }

  if (!Headers.empty()) ReadHeaderBlock(head, false);
  if (head.failure) return FailExchange(head.failure, &head);
  if (sock_.LastError() != 0) return false;
  // An HTTP/1.0 server closes after its answer unless it says it keeps the
  // connection (RFC 9112 section 9.3).
  if (StartsWithNoCase(head.status, "HTTP/1.0") && !head.keep_alive) head.close_flag = true;
  ChooseBodyFraming(head);
  if (OnHead && !Headers.empty()) OnHead(Headers, ResultCode, ResultString);

  passing_on_ = Sink && Sink->Head(*this);
  if (passing_on_ && !PassOn()) return FailExchange(kSinkRefused, nullptr);

  bool result = true;
  // After 101 the connection speaks another protocol: the answer is its head.
  if (ResultCode == 101) head.close_flag = true;
  const bool no_body = UpperCase(method) == "HEAD" || ResultCode == 204 || ResultCode == 304 || ResultCode == 101;
  if (!no_body) {
    if (head.framing && !head.final_coding) return FailExchange(head.framing, nullptr);
    if (OnBodyArrived && !passing_on_) OnBodyArrived({});
    const char* failure = nullptr;
    switch (BodyEncoding) {
      case TE_UNKNOWN:
        result = ReadUntilClose();
        head.close_flag = true;  // the body ended with the connection
        break;
      case TE_IDENTITY:
        result = ReadKnownLength(*head.expected_length);
        break;
      case TE_CHUNKED:
        result = ReadChunkedBody(failure);
        break;
    }
    if (failure) return FailExchange(failure, nullptr);
    if (sink_failed_) return FailExchange(kSinkRefused, nullptr);
  }

  Document.Position = 0;
  if (head.close_flag) {
    sock_.CloseSocket();
    ConnectedHost.clear();
    ConnectedPort.clear();
  }
  return result;
}

void THTTPSend::ParseStatusLine(const std::string& line) {
  const std::string rest = Trim(SeparateRight(AsRead(line), " "));
  // A status code is three digits (RFC 9112 4); anything else is unreadable: 0.
  const std::string code = Trim(SeparateLeft(rest, " "));
  const bool readable =
      code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
  ResultCode = readable ? ParseInt32(code).value_or(0) : 0;
  ResultString = Trim(SeparateRight(rest, " "));
  if (ResultString == rest) ResultString.clear();
}

// Reads the next line of the head into line, without its line end; true
// when it came whole. A line whose end never came is what came of it. The
// record's head gets every line as it came.
bool THTTPSend::ReadHeadLine(std::string& line, HeadState& head) {
  line = sock_.RecvLfLine(Timeout);
  const bool ended = sock_.LastError() == 0;
  if (!ended) line = sock_.Unconsumed();
  head.line_end = TakeLineEnd(line);
  if (ended || !line.empty()) received_head_.push_back(line);
  if (sock_.LastFailureKind() == TFailureKind::BadResponse) {
    head.failure = kHeadLineTooLong;
  } else if (++head.lines > kMaxHeadLines) {
    head.failure = kTooManyHeadLines;
  } else if ((head.bytes += line.size()) > kMaxHeadSize) {
    head.failure = kHeadTooLarge;
  }
  return head.failure == nullptr && ended;
}

// Reads header lines up to the empty line, joining continuation lines as
// they come, so that no more than the head itself is ever held. An interim
// answer's lines are kept but say nothing about the final answer's body.
void THTTPSend::ReadHeaderBlock(HeadState& head, bool interim) {
  std::string pending;  // the header line that the next line may continue
  auto keep_pending = [&] {
    DropTrailingBlanks(pending);
    // A line of blanks alone is no header line, and an empty line would end the head.
    if (pending.empty()) return;
    Headers.push_back(std::move(pending));
    pending = std::string();
    if (!interim) ExamineHeaderLine(Headers.back(), head);
  };
  std::string line;
  bool ended = false;  // the empty line came
  for (;;) {
    const bool read = ReadHeadLine(line, head);
    if (head.failure) return;
    if (!read) break;
    if (line.empty()) {
      ended = true;
      break;
    }
    if (!pending.empty() && StartsFolded(line)) {
      // However many blanks stand around a fold, it reads as one (RFC 9112 5.2).
      DropTrailingBlanks(pending);
      std::replace(line.begin(), line.end(), '\t', ' ');
      pending += ' ';
      pending += Trim(line);
      continue;
    }
    keep_pending();
    pending = std::move(line);
    line = std::string();
  }
  keep_pending();
  // The final head ends with its empty line. One cut short shows what came,
  // the start of a line whose end never came too, but no empty line.
  if (ended) {
    if (!interim) Headers.emplace_back();
  } else if (!line.empty()) {
    Headers.push_back(std::move(line));
  }
}

// RFC 9112 6.3: a Transfer-Encoding overrides any Content-Length; chunked
// frames the body only as the final coding, and any other final coding
// leaves the body running to the close.
void THTTPSend::ChooseBodyFraming(const HeadState& head) {
  if (head.final_coding)
    BodyEncoding = *head.final_coding == "CHUNKED" ? TE_CHUNKED : TE_UNKNOWN;
  else
    BodyEncoding = head.expected_length ? TE_IDENTITY : TE_UNKNOWN;
}

void THTTPSend::ExamineHeaderLine(const std::string& shown, HeadState& head) {
  const std::string line = AsRead(shown);
  if (StartsWithNoCase(line, "CONTENT-LENGTH:")) {
    // The field's own value, after the colon: a length is read whether or not a blank follows it.
    const std::optional<std::string> digits = LengthDigits(std::string_view(line).substr(15));
    if (!digits) {
      head.framing = kBadContentLength;
    } else if (head.length && *head.length != *digits) {
      head.framing = kConflictingContentLength;
    } else {
      head.length = digits;
      std::uint64_t value = 0;
      const auto [end, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), value);
      if (ec == std::errc())
        head.expected_length = value;
      else
        head.framing = kBadContentLength;  // past 64 bits
    }
  } else if (StartsWithNoCase(line, "CONTENT-TYPE:")) {
    MimeType = HeaderValue(line);
  } else if (StartsWithNoCase(line, "TRANSFER-ENCODING:")) {
    // Codings are applied in the order listed: the last one frames the body.
    std::string_view codings = std::string_view(line).substr(18);
    const std::size_t comma = codings.rfind(',');
    if (comma != std::string_view::npos) codings.remove_prefix(comma + 1);
    head.final_coding = UpperCase(Trim(SeparateLeft(Trim(codings), ";")));
  } else if (StartsWithNoCase(line, "CONNECTION:")) {
    if (PosNoCase("CLOSE", line) > 0) head.close_flag = true;
    if (PosNoCase("KEEP-ALIVE", line) > 0) head.keep_alive = true;
  }
}

// Ends an exchange whose answer cannot be followed further. What is left on
// the connection is not the start of another answer, so it is closed; after a
// passed limit (head given) the head's memory goes back, all but its status line.
bool THTTPSend::FailExchange(const char* reason, HeadState* head) {
  if (head) {
    TLineList().swap(Headers);
    TLineList().swap(received_head_);
    if (head->status.empty()) {
      ResultCode = 0;  // no status line came
    } else {
      received_head_ = {head->status};
      Headers = {std::move(head->status), ""};
    }
    std::string().swap(Document.Data);
  }
  ResultString = reason;
  Document.Position = 0;
  sock_.CloseSocket();
  ConnectedHost.clear();
  ConnectedPort.clear();
  return false;
}

std::uint64_t THTTPSend::BodyRoom() const {
  if (MaxBodySize == 0) return UINT64_MAX;
  return MaxBodySize > Document.Data.size() ? MaxBodySize - Document.Data.size() : 0;
}

// What came up to the limit stays, for the caller to show as cut; the rest
// is not read, so the connection cannot be used again.
bool THTTPSend::CutBody() {
  body_cut_ = true;
  if (Document.Data.size() > MaxBodySize) Document.Data.resize(MaxBodySize);
  Document.Position = 0;
  sock_.CloseSocket();
  ConnectedHost.clear();
  ConnectedPort.clear();
  return false;
}

bool THTTPSend::PassOn() {
  if (Document.Data.empty()) return !sink_failed_;
  sink_failed_ = !Sink->Body(Document.Data);
  passed_on_ += Document.Data.size();
  Document.Data.clear();  // the room stays for the next piece
  return !sink_failed_;
}

bool THTTPSend::ReadUntilClose() {
  for (;;) {
    if (passing_on_) {
      sock_.RecvAtMostInto(Document.Data, kPassOnPiece, Timeout);
      if (!PassOn()) return false;
    } else {
      const std::uint64_t room = BodyRoom();
      if (room == 0) {
        // At the limit: one more byte says whether the body goes past it.
        std::string probe;
        sock_.RecvPacketInto(probe, Timeout, 1);
        if (!probe.empty()) return CutBody();
        break;
      }
      sock_.RecvPacketInto(Document.Data, Timeout, static_cast<std::size_t>(std::min<std::uint64_t>(room, SIZE_MAX)));
      if (OnBodyArrived) OnBodyArrived(Document.Data);
    }
    if (sock_.LastError() != 0) break;
  }
  if (sock_.LastFailureKind() == TFailureKind::ConnectionClosed) {
    sock_.ResetLastError();
    return true;
  }
  return false;
}

bool THTTPSend::ReadKnownLength(std::uint64_t length) {
  if (length == 0) return true;
  DownloadSize = static_cast<std::int64_t>(length);
  if (passing_on_) {
    // As it comes, a piece at a time, to the sink.
    for (std::uint64_t left = length; left > 0 && sock_.LastError() == 0;) {
      sock_.RecvAtMostInto(Document.Data, static_cast<std::size_t>(std::min<std::uint64_t>(left, kPassOnPiece)),
                           Timeout);
      left -= Document.Data.size();
      if (!PassOn()) return false;
    }
    return sock_.LastError() == 0;
  }
  const bool past_limit = length > BodyRoom();
  if (past_limit) length = BodyRoom();
  // The reader reserves room for what it is asked to read. A length may
  // announce far more than the system could ever give, so it is asked for
  // at most 4 GiB at a time.
  constexpr std::uint64_t kSlice = std::uint64_t{1} << 32;
  for (std::uint64_t left = length; left > 0 && sock_.LastError() == 0;) {
    const std::uint64_t slice = std::min(left, kSlice);
    sock_.RecvBytesInto(Document.Data, slice, Timeout, OnBodyArrived);
    left -= slice;
  }
  // Bytes that came with the framing before them are not reads of their own.
  if (OnBodyArrived) OnBodyArrived(Document.Data);
  Document.Position = Document.Data.size();
  if (past_limit && sock_.LastError() == 0) return CutBody();
  return sock_.LastError() == 0;
}

}  // namespace halvorn
