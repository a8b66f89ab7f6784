#include "http/httpsend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <algorithm>

#include "tls/ssl_openssl.h"

namespace halvorn {

namespace {
constexpr std::size_t kSeparateBodyFrom = 65536;

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Appends a line, writing any line break inside it as CR LF, then CR LF.
void AppendWireLine(std::string& out, std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < line.size() && line[i + 1] == '\n') ++i;
      out += "\r\n";
    } else {
      out += c;
    }
  }
  out += "\r\n";
}
}  // namespace

std::string CABundlePath() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  std::string dir;
  if (n > 0) {
    dir.assign(path, static_cast<std::size_t>(n));
    dir.erase(dir.rfind('/') + 1);
  }
  return dir + "ca-bundle.crt";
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
  ResultCode = 500;
  ResultString.clear();
  DownloadSize = 0;
  UploadSize = 0;

  const TUrlParts parts = SplitUrl(url);
  const bool with_body = Document.Size() > 0;
  ComposeHead(method, parts, with_body);
  TargetHost = parts.Host;
  TargetPort = parts.Port;

  if (!EnsureConnection(UpperCase(parts.Scheme) == "HTTPS")) {
    ConnectedHost.clear();
    ConnectedPort.clear();
    return false;
  }
  Document.Position = 0;
  SendRequest(with_body);
  if (sock_.LastError() != 0) return false;
  return ReadResponse(method);
}

void THTTPSend::ComposeHead(const std::string& method, const TUrlParts& url, bool with_body) {
  TLineList own;
  std::string target = url.Target == "/*" ? "*" : url.Target;
  std::string request_line = UpperCase(method) + " " + target;
  if (Protocol != "0.9") request_line += " HTTP/" + Protocol;
  own.push_back(std::move(request_line));

  std::string host = url.Host.find(':') != std::string::npos ? "[" + url.Host + "]" : url.Host;
  if (AddPortNumberToHost && url.Port != "80") host += ":" + url.Port;
  own.push_back("Host: " + host);

  if (KeepAlive) {
    own.push_back("Keep-Alive: " + std::to_string(KeepAliveTimeout));
    own.push_back("Connection: keep-alive");
  } else {
    own.push_back("Connection: close");
  }
  if (!UserAgent.empty()) own.push_back("User-Agent: " + UserAgent);
  if (with_body && !MimeType.empty()) own.push_back("Content-Type: " + MimeType);
  if (with_body) own.push_back("Content-Length: " + std::to_string(static_cast<std::uint64_t>(Document.Size())));

  Headers.insert(Headers.begin(), own.begin(), own.end());
  if (!Headers.back().empty()) Headers.emplace_back();
}

std::string THTTPSend::BuildHeaderBlock() const {
  std::string out;
  if (Headers.empty()) return out;
  if (Protocol == "0.9") {
    AppendWireLine(out, Headers.front());
    return out;
  }
  std::size_t size = 0;
  for (const auto& line : Headers) size += line.size() + 2;
  out.reserve(size);
  for (const auto& line : Headers) AppendWireLine(out, line);
  return out;
}

bool THTTPSend::EnsureConnection(bool tls) {
  if (!sock_.IsOpen()) return OpenConnection(tls);
  if (ConnectedHost != TargetHost || ConnectedPort != TargetPort || sock_.CanRead(0)) return OpenConnection(tls);
  return true;
}

bool THTTPSend::OpenConnection(bool tls) {
  sock_.CloseSocket();
  sock_.Bind(IPInterface, "0");
  if (sock_.LastError() != 0) return false;
  if (tls) {
    const std::string bundle = CABundlePath();
    if (FileExists(bundle)) sock_.SSL().CertCAFile = bundle;
  }
  sock_.Connect(TargetHost, TargetPort);
  if (sock_.LastError() != 0) return false;
  if (tls) {
    if (sock_.SSL().SNIHost.empty()) sock_.SSL().SNIHost = TargetHost;
    sock_.SSL().ReadTimeout = Timeout;  // each wait of the handshake, like every read
    sock_.ClientHandshake();
    sock_.SSL().SNIHost.clear();
    if (sock_.LastError() != 0) return false;
  }
  ConnectedHost = TargetHost;
  ConnectedPort = TargetPort;
  return true;
}

void THTTPSend::SendRequest(bool with_body) {
  std::string head = BuildHeaderBlock();
  if (!with_body) {
    sock_.SendString(head);
    return;
  }
  if (Document.Size() < kSeparateBodyFrom) {
    head += Document.Data;
    UploadSize = static_cast<std::int32_t>(head.size());
    sock_.SendString(head);
    return;
  }
  sock_.SendString(head);
  if (sock_.LastError() != 0) return;
  UploadSize = static_cast<std::int32_t>(Document.Size());
  sock_.SendString(Document.Data);
}

}  // namespace halvorn
