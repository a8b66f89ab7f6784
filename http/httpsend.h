#pragma once
// THTTPSend: one HTTP/1.x exchange per PerformRequest call, over a TCP
// connection of its own, with TLS for https. Network failures are values:
// the result flag, ResultCode and ResultString; nothing is thrown.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "http/answer_sink.h"
#include "http/exchange.h"
#include "http/proxy.h"
#include "http/request_head.h"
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
  std::int32_t Timeout = 90000;  // milliseconds for the whole exchange: lookup, connect, send, receive
};

// Path of "ca-bundle.crt" beside the `halvorn` command.
std::string CABundlePath();
// The CA bundle that https connections and the certificate check load:
// ca-bundle.crt beside the `halvorn` command, then in the installed share/halvorn/,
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

  // The URL is read with the request rules (kRequestUrl): a text without
  // "//" is an http URL, an empty host is localhost.
  bool PerformRequest(const std::string& method, const std::string& url);
  // The same for a URL read already; its Text is what the record names.
  bool PerformRequest(const std::string& method, const TUrl& url);
  void ResetMessage();
  TTCPBlockSocket& Sock() { return sock_; }

  // Composes the head from the transport's own lines and the caller's
  // Headers (http/request_head.h); PerformRequest does this itself.
  void ComposeHead(const std::string& method, const TUrl& url, bool with_body);
  // What the transport's own lines are made from, for this request.
  THeadSettings HeadSettings(const std::string& method, const TUrl& url, bool with_body) const;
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
  std::int64_t DownloadSize = 0;  // 64-bit: a WebDAV file past 2 GiB is ordinary
  std::int64_t UploadSize = 0;
  bool AddPortNumberToHost = true;
  // What the last PerformRequest sent and received, its timing, and why it
  // failed if it did.
  TExchangeRecord LastExchange;
  // When set, sent as the request body in place of Document, and shared by
  // the exchange record rather than copied: a large upload is held once.
  std::shared_ptr<const std::string> RequestBody;
  // The CA bundle https connections load; empty: CABundleFile().
  std::string CAFile;
  // Header lines that go out only to a server TLS has proved: its chain
  // reaches a trusted CA and its certificate is issued to the URL's host.
  // Elsewhere the request leaves without them.
  TLineList TrustedServerHeaders;
  // The connection is TLS and proved the server as above.
  bool ServerVerified();
  // Most body bytes kept; 0 for no limit. A body that goes past it ends the
  // exchange: false, Document holds the first MaxBodySize bytes, and the
  // record's failure is BodyTooLarge.
  std::uint64_t MaxBodySize = 0;
  // When set, it sees each answer's head and may take the body as it
  // arrives; Document then holds at most one piece of it at a time.
  TAnswerSink* Sink = nullptr;
  // Whether the sink refused bytes of the last answer's body.
  bool SinkFailed() const { return sink_failed_; }
  // Which proxy, if any, requests go through; by default the environment's.
  TProxySettings ProxySettings;
  // Called on the exchange's thread as soon as the final head is complete,
  // before the body is read: the head's lines, the status code and text.
  std::function<void(const TLineList&, std::int32_t, const std::string&)> OnHead;
  // Called on the exchange's thread while a body is kept in Document: with
  // nothing when an answer's body begins, then after each arrival with all
  // of it so far (the buffer may move between calls). Lets a caller do its
  // work on the body as it comes instead of after the last byte. It must
  // not throw: it runs inside the socket's reads.
  std::function<void(std::string_view)> OnBodyArrived;

 private:
  bool RunExchange(const std::string& method, const TUrl& parts);
  void RecordExchange(bool ok, std::chrono::steady_clock::time_point start);
  bool EnsureConnection(bool tls);
  bool OpenConnection(bool tls);
  void SendRequest(bool with_body);
  struct HeadState;  // one answer's head as it is read (http/response.cpp)
  void ParseStatusLine(const std::string& line);
  bool ReadHeadLine(std::string& line, HeadState& head);
  void ReadHeaderBlock(HeadState& head, bool interim);
  void ExamineHeaderLine(const std::string& line, HeadState& head);
  void ChooseBodyFraming(const HeadState& head);
  bool FailExchange(const char* reason, HeadState* head);
  bool ReadUntilClose();
  bool ReadKnownLength(std::uint64_t length);
  bool ReadChunkedBody(const char*& failure);
  std::uint64_t BodyRoom() const;  // bytes the body may still grow by
  bool CutBody();                  // ends the exchange at MaxBodySize; false
  std::string_view OutgoingBody() const {
    return RequestBody ? std::string_view(*RequestBody) : std::string_view(Document.Data);
  }
  // Hands what Document holds to the sink while the body is passed on;
  // false once the sink has refused it.
  bool PassOn();

  bool passing_on_ = false;
  bool sink_failed_ = false;
  std::uint64_t passed_on_ = 0;  // body bytes handed to the sink

  TTCPBlockSocket sock_;
  bool response_read_ = false;  // ReadResponse has begun: Headers are the answer's
  TLineList received_head_;     // the answer's head lines as they came, for the record
  bool body_cut_ = false;       // the body went past MaxBodySize
  bool chunked_ = false;        // the caller's lines ask for a chunked body
  TProxyHop hop_;               // the proxy of the running exchange
  std::string connectedVia_;    // the proxy the open connection goes through
};

}  // namespace halvorn
