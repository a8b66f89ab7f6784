#pragma once
// THTTPSend: one HTTP/1.x exchange per PerformRequest call, over a TCP
// connection of its own, with TLS for https. Network failures are values:
// the result flag, ResultCode and ResultString; nothing is thrown.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "http/exchange.h"
#include "http/proxy.h"
#include "http/url.h"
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

// The parts of a URL the transport uses. A URL without "//" after its scheme
// is read as "http://" followed by the whole text; an empty host becomes
// "localhost". Error is set for a URL that must not be used.
using TUrlParts = TUrl;
TUrlParts SplitUrl(std::string_view url);

// Path of "ca-bundle.crt" beside the running executable.
std::string CABundlePath();
// The CA bundle that https connections and the certificate check load:
// ca-bundle.crt beside the executable, then in the installed share/halvorn/,
// then the system's default bundle; empty when none of them exists.
std::string CABundleFile();
// The system's default CA bundle (SSL_CERT_FILE when set); empty when the
// file does not exist.
std::string SystemCABundleFile();

class THTTPSend : public TNetClient {
 public:
  THTTPSend();
  ~THTTPSend() override = default;
  THTTPSend(const THTTPSend&) = delete;
  THTTPSend& operator=(const THTTPSend&) = delete;

  bool PerformRequest(const std::string& method, const std::string& url);
  void ResetMessage();
  TTCPBlockSocket& Sock() { return sock_; }

  // Puts the transport's own head lines in front of the caller's Headers,
  // for the method and the URL's parts; PerformRequest does this itself.
  void ComposeHead(const std::string& method, const TUrlParts& url, bool with_body);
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
  // What the last PerformRequest sent and received, its timing, and why it
  // failed if it did.
  TExchangeRecord LastExchange;
  // The CA bundle https connections load; empty: CABundleFile().
  std::string CAFile;
  // Which proxy, if any, requests go through; by default the environment's.
  TProxySettings ProxySettings;
  // Called on the exchange's thread as soon as the final head is complete,
  // before the body is read: the head's lines, the status code and text.
  std::function<void(const TLineList&, std::int32_t, const std::string&)> OnHead;

 private:
  bool RunExchange(const std::string& method, const std::string& url);
  void RecordExchange(bool ok, std::chrono::steady_clock::time_point start, std::uint64_t connectsBefore);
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
  TProxyHop hop_;            // the proxy of the running exchange
  std::string connectedVia_;  // the proxy the open connection goes through
};

}  // namespace halvorn
