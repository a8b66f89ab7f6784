#pragma once
// THTTPSend: one HTTP/1.x exchange per PerformRequest call, over a TCP
// connection of its own, with TLS for https. Network failures are values:
// the result flag, ResultCode and ResultString; nothing is thrown.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "net/blocksocket.h"

namespace halvorn {

enum TTransferEncoding { TE_UNKNOWN, TE_IDENTITY, TE_CHUNKED };

// An in-memory byte stream with a position.
struct TMemoryStream {
  std::string Data;
  std::size_t Position = 0;

  std::size_t Size() const { return Data.size(); }
  // Writes at the position, overwriting or extending, and advances it.
  void Write(std::string_view bytes);
  void Clear() {
    Data.clear();
    Position = 0;
  }
};

class TNetClient {
 public:
  virtual ~TNetClient() = default;
  std::string TargetHost = "127.0.0.1";
  std::string TargetPort = "80";
  std::string IPInterface = "0.0.0.0";
  std::int32_t Timeout = 90000;  // milliseconds per wait for incoming data
};

// The parts of a URL the transport uses.
struct TUrlParts {
  std::string Scheme, User, Password, Host, Port, Target;
};
TUrlParts SplitUrl(std::string_view url);

// Path of "ca-bundle.crt" beside the running executable.
std::string CABundlePath();

class THTTPSend : public TNetClient {
 public:
  THTTPSend();
  ~THTTPSend() override = default;
  THTTPSend(const THTTPSend&) = delete;
  THTTPSend& operator=(const THTTPSend&) = delete;

  bool PerformRequest(const std::string& method, const std::string& url);
  void ResetMessage();
  TTCPBlockSocket& Sock() { return sock_; }

  // The request head as it goes on the wire.
  std::string BuildHeaderBlock() const;
  // Reads the answer to a request already sent on Sock(): the second half of
  // PerformRequest, open to callers that bring their own connection.
  bool ReadResponse(const std::string& method);

  TTransferEncoding BodyEncoding = TE_UNKNOWN;
  std::string ConnectedHost;
  std::string ConnectedPort;
  TLineList Headers;
  TMemoryStream Document;
  std::string MimeType = "text/html";
  std::string Protocol = "1.0";
  bool KeepAlive = true;
  std::int32_t KeepAliveTimeout = 300;
  std::int32_t ResultCode = 0;
  std::string ResultString;
  std::string UserAgent = "Mozilla/4.0 (compatible; Halvorn)";
  std::int32_t DownloadSize = 0;
  std::int32_t UploadSize = 0;
  bool AddPortNumberToHost = true;

 private:
  void ComposeHead(const std::string& method, const TUrlParts& url, bool with_body);
  bool EnsureConnection(bool tls);
  bool OpenConnection(bool tls);
  void SendRequest(bool with_body);
  struct HeadState;  // one answer's head as it is read (http/response.cpp)
  void ParseStatusLine(const std::string& line);
  bool ReadHeadLine(std::string& line, HeadState& head);
  void ReadHeaderBlock(HeadState& head, bool interim);
  void ExamineHeaderLine(const std::string& line, HeadState& head);
  bool FailExchange(const char* reason, HeadState* head);
  bool ReadUntilClose();
  bool ReadKnownLength(std::uint64_t length);
  bool ReadChunkedBody(const char*& failure);

  TTCPBlockSocket sock_;
};

}  // namespace halvorn
