#include "http/httpsend.h"

#include <unistd.h>

#include <openssl/x509.h>

#include <cstdlib>

#include <algorithm>
#include <new>

#include "base/resources.h"
#include "http/request_head.h"
#include "tls/ssl_openssl.h"

namespace halvorn {

namespace {
constexpr std::size_t kSeparateBodyFrom = 65536;
}  // namespace

std::string CABundlePath() { return CommandDir() + "ca-bundle.crt"; }

std::string SystemCABundleFile() {
  const char* env = std::getenv(X509_get_default_cert_file_env());
  const std::string system = env && *env ? env : X509_get_default_cert_file();
  return IsRegularFile(system) ? system : std::string();
}

std::string CABundleFile() {
  std::string found = FindProgramFile("ca-bundle.crt");
  return found.empty() ? SystemCABundleFile() : found;
}

void TMemoryStream::Write(std::string_view bytes) {
  if (Position > Data.size()) Data.resize(Position);
  const std::size_t overlap = std::min(bytes.size(), Data.size() - Position);
  Data.replace(Position, overlap, bytes);
  Position += bytes.size();
}

THTTPSend::THTTPSend() {
  sock_.SetSSL(std::make_unique<TSSLOpenSSL>(sock_));
  // The receive buffer is left to the kernel, which grows it with the data:
  // a fixed 64 KiB one makes a large body arrive in thousands of small reads.
  sock_.SizeRecvBuffer = 0;
  sock_.SizeSendBuffer = 65536;
  ResetMessage();
}

void THTTPSend::ResetMessage() {
  Headers.clear();
  Document.Clear();
  MimeType = "text/html";
}

bool THTTPSend::PerformRequest(const std::string& method, const std::string& url) {
  return PerformRequest(method, ReadUrl(url, kRequestUrl));
}

bool THTTPSend::PerformRequest(const std::string& method, const TUrl& url) {
  const auto start = std::chrono::steady_clock::now();
  LastExchange = {};
  LastExchange.Started = std::chrono::system_clock::now();
  LastExchange.Method = method;
  LastExchange.Url = url.Text;
  sock_.Activity.BytesSent = sock_.Activity.BytesReceived = 0;
  response_read_ = false;
  body_cut_ = false;
  // One deadline for all of it; each wait is cut to what is left.
  sock_.Deadline = start + std::chrono::milliseconds(std::max<std::int32_t>(Timeout, 0));
  bool ok = false;
  bool out_of_memory = false;
  try {
    ok = RunExchange(method, url);
  } catch (const std::bad_alloc&) {
    // The answer's memory goes back; the failure is a value like any other.
    out_of_memory = true;
    std::string().swap(Document.Data);
    Document.Position = 0;
    sock_.CloseSocket();
    ConnectedHost.clear();
    ConnectedPort.clear();
  }
  sock_.Deadline = {};
  RecordExchange(ok, start);
  if (out_of_memory)
    LastExchange.Failure = {TFailureKind::OutOfMemory, std::string(FailureKindText(TFailureKind::OutOfMemory))};
  return ok;
}

bool THTTPSend::RunExchange(const std::string& method, const TUrl& parts) {
  ResultCode = 500;
  ResultString.clear();
  DownloadSize = 0;
  UploadSize = 0;

  hop_ = {};
  if (!parts.Error.empty()) {  // refused before any connection
    ResultString = parts.Error;
    LastExchange.Failure.Kind = TFailureKind::UrlRefused;
    return false;
  }
  TargetHost = parts.Host;  // the record names them, whatever fails from here on
  TargetPort = parts.Port;
  hop_ = ChooseProxy(ProxySettings, parts.Scheme, parts.Host);
  if (!hop_.Error.empty()) {
    ResultString = hop_.Error;
    LastExchange.Failure.Kind = TFailureKind::ProxyFailed;
    return false;
  }
  const bool with_body = !OutgoingBody().empty();
  ComposeHead(method, parts, with_body);

  const std::uint64_t connects = sock_.Activity.Connects;
  if (!EnsureConnection(parts.Tls())) {
    ConnectedHost.clear();
    ConnectedPort.clear();
    return false;
  }
  // Known here, not at the end: an answer that closes the connection
  // still rode a kept one.
  LastExchange.ReusedConnection = sock_.Activity.Connects == connects;
  if (parts.Tls()) {
    LastExchange.ServerVerified = ServerVerified();
    LastExchange.VerifyResult = sock_.SSL().VerifyResultCode();
    LastExchange.PeerChainDer = sock_.SSL().PeerChainDer();
  }
  if (!TrustedServerHeaders.empty() && LastExchange.ServerVerified)
    Headers.insert(Headers.end() - 1, TrustedServerHeaders.begin(), TrustedServerHeaders.end());
  Document.Position = 0;
  SendRequest(with_body);
  if (!sock_.PeerSpokeWhileSending) return sock_.LastError() == 0 && ReadResponse(method);
  // The server answered before taking the whole request (a 413, say): its
  // answer is read, and the connection, left in the middle of a request,
  // is not used again.
  const bool ok = ReadResponse(method);
  sock_.CloseSocket();
  ConnectedHost.clear();
  ConnectedPort.clear();
  return ok;
}

THeadSettings THTTPSend::HeadSettings(const std::string& method, const TUrl& url, bool with_body) const {
  THeadSettings settings;
  settings.Method = method;
  settings.Protocol = Protocol;
  settings.AddPortNumberToHost = AddPortNumberToHost;
  settings.KeepAlive = KeepAlive;
  settings.KeepAliveTimeout = KeepAliveTimeout;
  settings.UserAgent = UserAgent;
  settings.ContentType = MimeType;
  if (with_body) settings.BodySize = OutgoingBody().size();
  // Through a proxy, plain http names the whole URL; https goes through a
  // tunnel and asks the server itself as usual.
  settings.AbsoluteTarget = !hop_.Host.empty() && !url.Tls();
  if (settings.AbsoluteTarget && hop_.HasCredentials) settings.ProxyAuthorization = hop_.Authorization();
  return settings;
}

void THTTPSend::ComposeHead(const std::string& method, const TUrl& url, bool with_body) {
  chunked_ = SendsChunked(Headers, Protocol);
  Headers = ComposeRequestHead(url, HeadSettings(method, url, with_body), Headers);
}

std::string THTTPSend::BuildHeaderBlock() const { return RequestHeadBytes(Headers, Protocol); }

bool THTTPSend::EnsureConnection(bool tls) {
  if (!sock_.IsOpen()) return OpenConnection(tls);
  // A kept connection serves only the scheme, host and port it was opened for.
  if (ConnectedHost != TargetHost || ConnectedPort != TargetPort || sock_.SSL().SSLEnabled() != tls ||
      connectedVia_ != (hop_.Host.empty() ? std::string() : hop_.Address()) || sock_.CanRead(0)) {
    return OpenConnection(tls);
  }
  return true;
}

bool THTTPSend::OpenConnection(bool tls) {
  sock_.CloseSocket();
  sock_.Bind(IPInterface, "0");
  if (sock_.LastError() != 0) return false;
  if (tls) {
    sock_.SSL().CertCAFile = CAFile.empty() ? CABundleFile() : CAFile;
    // The name is checked on every connection, so that a verified result
    // always means this host (RFC 6125, by OpenSSL).
    if (auto* openssl = dynamic_cast<TSSLOpenSSL*>(&sock_.SSL())) openssl->VerifyHost = TargetHost;
  }
  connectedVia_.clear();
  const bool viaProxy = !hop_.Host.empty();
  sock_.Connect(viaProxy ? hop_.Host : TargetHost, viaProxy ? hop_.Port : TargetPort);
  if (sock_.LastError() != 0) return false;
  if (viaProxy && tls) {
    if (TFailure failure = OpenTunnel(sock_, hop_, TargetHost, TargetPort, Timeout, LastExchange.Tunnel);
        failure.Failed()) {
      ResultString = failure.Text;
      LastExchange.Failure = std::move(failure);  // names the proxy, whatever the kind
      sock_.CloseSocket();
      return false;
    }
  }
  if (tls) {
    // Server names only: RFC 6066 forbids address literals in SNI.
    if (sock_.SSL().SNIHost.empty() && !IsAddressLiteral(TargetHost)) sock_.SSL().SNIHost = TargetHost;
    sock_.SSL().ReadTimeout = Timeout;  // each wait of the handshake, like every read
    sock_.ClientHandshake();
    sock_.SSL().SNIHost.clear();
    if (sock_.LastError() != 0) return false;
  }
  ConnectedHost = TargetHost;
  ConnectedPort = TargetPort;
  if (viaProxy) connectedVia_ = hop_.Address();
  return true;
}

bool THTTPSend::ServerVerified() {
  TCustomSSL& ssl = sock_.SSL();
  return sock_.IsOpen() && ssl.SSLEnabled() && dynamic_cast<TSSLOpenSSL*>(&ssl) && ssl.VerifyResultCode() == X509_V_OK;
}

void THTTPSend::SendRequest(bool with_body) {
  std::string head = BuildHeaderBlock();
  // A chunked body is framed here; the record keeps the bytes as sent.
  const std::shared_ptr<const std::string> framed =
      chunked_ ? std::make_shared<const std::string>(ChunkedBody(with_body ? OutgoingBody() : std::string_view()))
               : nullptr;
  if (framed) with_body = true;
  const std::string_view body = framed ? std::string_view(*framed) : with_body ? OutgoingBody() : std::string_view();
  LastExchange.RequestHead = head;
  if (body.empty())
    LastExchange.RequestBody.reset();
  else if (framed)
    LastExchange.RequestBody = framed;
  else if (RequestBody)
    LastExchange.RequestBody = RequestBody;
  else
    LastExchange.RequestBody = std::make_shared<const std::string>(body);
  if (sock_.Progress) sock_.Progress->StartSending(head.size() + body.size());
  if (!with_body) {
    sock_.SendString(head);
    return;
  }
  if (body.size() < kSeparateBodyFrom) {
    head += body;
    UploadSize = static_cast<std::int64_t>(head.size());
    sock_.SendString(head);
    return;
  }
  sock_.SendString(head);
  if (sock_.LastError() != 0 || sock_.PeerSpokeWhileSending) return;
  UploadSize = static_cast<std::int64_t>(body.size());
  sock_.SendString(body);
}

}  // namespace halvorn

namespace halvorn {

void THTTPSend::RecordExchange(bool ok, std::chrono::steady_clock::time_point start) {
  using Clock = std::chrono::steady_clock;
  const auto since = [start](Clock::time_point at) {
    return at == Clock::time_point{} || at < start ? -1.0
                                                   : std::chrono::duration<double, std::milli>(at - start).count();
  };
  TExchangeRecord& record = LastExchange;
  const TTCPBlockSocket::TActivity& activity = sock_.Activity;
  record.Host = TargetHost;
  record.Port = TargetPort;
  if (hop_.Used()) {
    record.Proxy = hop_.Host.empty() ? hop_.Setting : hop_.Address();  // an unusable setting as given
    record.ProxyOrigin = hop_.Origin;
    if (hop_.HasCredentials) record.ProxyUser = hop_.User;
  }
  record.Tls = sock_.SSL().SSLEnabled() || activity.Handshaken != Clock::time_point{};

  if (!record.ReusedConnection) {
    record.Times.NameLookup = since(activity.Resolved);
    record.Times.Connect = since(activity.Connected);
    record.Times.TlsHandshake = since(activity.Handshaken);
  }
  record.Times.RequestWritten = since(activity.LastSent);
  record.Times.FirstByte = since(activity.FirstReceived);
  record.Times.LastByte = since(activity.LastReceived);
  record.Times.Total = since(Clock::now());
  record.BytesSent = activity.BytesSent;
  record.BytesReceived = activity.BytesReceived;
  // Until the answer is read, Headers holds the request's own lines.
  if (response_read_) record.ResponseHead = received_head_;
  record.BodySize = Document.Size() + passed_on_;
  if (body_cut_) {
    record.Failure = {TFailureKind::BodyTooLarge, BodyTooLargeText(MaxBodySize)};
  } else if (!ok) {
    const TFailure net = sock_.LastFailure(Timeout);
    // No failure of the socket's own: the answer itself was at fault.
    if (record.Failure == TFailureKind::None) record.Failure.Kind = net.Failed() ? net.Kind : TFailureKind::BadResponse;
    // Connection failures name where the connection went.
    const bool viaProxy = !hop_.Host.empty();
    const std::string peer = viaProxy ? "the proxy " + hop_.Address() : HostPortText(TargetHost, TargetPort);
    const std::string peerHost = viaProxy ? hop_.Host + " (the proxy from " + hop_.Origin + ")" : TargetHost;
    if (record.Failure.Text.empty())
      record.Failure.Text = DescribeFailure(record.Failure.Kind, ResultString, net, peer, peerHost);
  }
}

}  // namespace halvorn
