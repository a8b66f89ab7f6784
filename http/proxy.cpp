#include "http/proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>

#include "http/auth.h"
#include "http/credential_mask.h"
#include "http/limits.h"
#include "http/url.h"
#include "net/blocksocket.h"

namespace halvorn {
namespace {

constexpr char kDefaultProxyPort[] = "1080";  // curl's, for a proxy URL without a port

// The first of the variables that is set and not empty.
std::optional<std::pair<std::string, std::string>> FromEnvironment(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value && *value) return std::make_pair(std::string(name), std::string(value));
  }
  return std::nullopt;
}

// An address with its length in bits, for the CIDR comparison.
struct TAddress {
  // Bytes are in network order, as inet_pton writes them; an IPv4 address fills only the first
  // four.
  int Family = 0;
  unsigned char Bytes[16] = {};
  int Bits() const { return Family == AF_INET ? 32 : 128; }
};

bool ReadAddress(std::string_view text, TAddress& address) {
  const std::string copy(text);
  if (inet_pton(AF_INET, copy.c_str(), address.Bytes) == 1) {
    address.Family = AF_INET;
    return true;
  }
  if (inet_pton(AF_INET6, copy.c_str(), address.Bytes) == 1) {
    address.Family = AF_INET6;
    return true;
  }
  return false;
}

// A host as the connection reads it: besides the usual forms, IPv4 in any
// form inet_aton takes (127.1, 2130706433, 0x7f.0.0.1, 0177.0.0.1), as the
// resolver and curl read them.
bool ReadHostAddress(const std::string& host, TAddress& address) {
  if (ReadAddress(host, address)) return true;
  in_addr v4{};
  if (host.empty() || host.find_first_not_of("0123456789abcdefxABCDEFX.") != std::string::npos ||
      inet_aton(host.c_str(), &v4) == 0)
    return false;
  address.Family = AF_INET;
  std::memcpy(address.Bytes, &v4, sizeof v4);
  return true;
}

bool SamePrefix(const TAddress& a, const TAddress& b, int bits) {
  const int whole = bits / 8, rest = bits % 8;
  if (std::memcmp(a.Bytes, b.Bytes, static_cast<std::size_t>(whole)) != 0) return false;
  // Returning here also keeps a /128 from reading Bytes[16], one past the end.
  if (rest == 0) return true;
  const unsigned mask = (0xFFu << (8 - rest)) & 0xFFu;
  return (a.Bytes[whole] & mask) == (b.Bytes[whole] & mask);
}

// The caller passes host in lower case without trailing dots, and hostAddress only when host is an
// IP literal. A literal is compared only as an address; a name is compared only as text and is not
// looked up, so a CIDR block doesn't cover it.
bool EntryCovers(std::string_view entry, std::string_view host, const TAddress* hostAddress) {
  if (entry == "*") return true;
  if (entry.starts_with('[')) {  // "[::1]"
    const auto close = entry.find(']');
    if (close == std::string_view::npos) return false;
    entry = entry.substr(1, close - 1);
  }
  if (hostAddress) {
    std::string_view base = entry;
    int bits = hostAddress->Bits();
    if (const auto slash = entry.find('/'); slash != std::string_view::npos) {
      base = entry.substr(0, slash);
      const std::string count(entry.substr(slash + 1));
      char* end = nullptr;
      const long value = std::strtol(count.c_str(), &end, 10);
      if (count.empty() || *end != '\0' || value < 0 || value > hostAddress->Bits()) return false;
      bits = static_cast<int>(value);
    }
    TAddress network;
    return ReadAddress(base, network) && network.Family == hostAddress->Family &&
           SamePrefix(network, *hostAddress, bits);
  }
  while (entry.starts_with('.')) entry.remove_prefix(1);
  while (entry.ends_with('.')) entry.remove_suffix(1);
  if (entry.empty()) return false;
  const std::string name = LowerCase(entry);
  if (host == name) return true;
  return host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.';
}

}  // namespace

std::string TProxyHop::Address() const { return HostPortText(Host, Port); }

std::string TProxyHop::Authorization() const {
  return HasCredentials ? "Basic " + BasicCredentials(User, Password) : std::string();
}

TProxyHop ReadProxyUrl(std::string_view text) {
  TProxyHop hop;
  const TUrl url = ReadUrl(Trim(text), kProxyUrl);
  hop.Setting = MaskUrlPassword(url.Text);
  const std::string scheme = LowerCase(url.Scheme);
  if (scheme != "http") {
    hop.Error = "The proxy \"" + url.Scheme + "://\" is not supported: only http:// proxies are";
    return hop;
  }
  if (!url.Error.empty()) {
    hop.Error = "The proxy URL cannot be used: " + url.Error;
    return hop;
  }
  if (url.Host.empty()) {
    hop.Error = "The proxy URL names no host";
    return hop;
  }
  hop.Host = url.Host;
  hop.Port = url.PortGiven ? url.Port : kDefaultProxyPort;
  // User information is written percent-encoded so that it may hold ":@".
  const std::string_view rest = std::string_view(url.Text).substr(url.Text.find("://") + 3);
  if (rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string_view::npos) {
    hop.HasCredentials = true;
    const TUrlLogin login = url.Login();
    hop.User = login.Username;
    hop.Password = login.Password;
  }
  return hop;
}

bool NoProxyCovers(std::string_view list, std::string_view hostText) {
  std::string host = LowerCase(hostText);
  while (host.ends_with('.')) host.pop_back();
  TAddress address;
  const bool literal = ReadHostAddress(host, address);
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t end = std::min(list.find_first_of(", \t", at), list.size());
    const std::string_view entry = list.substr(at, end - at);
    if (!entry.empty() && EntryCovers(entry, host, literal ? &address : nullptr)) return true;
    at = end + 1;
  }
  return false;
}

TProxyHop ChooseProxy(const TProxySettings& settings, std::string_view scheme, std::string_view host) {
  const std::string lower = LowerCase(scheme);
  std::optional<std::pair<std::string, std::string>> chosen;
  if (settings.Proxy) {
    if (settings.Proxy->empty()) return {};
    chosen = std::make_pair(settings.Origin, *settings.Proxy);
  } else if (lower == "https") {
    chosen = FromEnvironment({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
  } else {
    chosen = FromEnvironment({"http_proxy", "all_proxy", "ALL_PROXY"});
  }
  if (!chosen) return {};
  // A NoProxy that is set but empty still replaces the environment's list and exempts no host. The
  // list applies to an explicit proxy too.
  const std::optional<std::string> noProxy = settings.NoProxy ? settings.NoProxy : []() -> std::optional<std::string> {
    auto found = FromEnvironment({"no_proxy", "NO_PROXY"});
    if (!found) return std::nullopt;
    return found->second;
  }();
  if (noProxy && NoProxyCovers(*noProxy, host)) return {};
  // Read only after the no-proxy check, so a faulty proxy URL doesn't fail requests that go
  // direct.
  TProxyHop hop = ReadProxyUrl(chosen->second);
  hop.Origin = chosen->first;
  if (!hop.Error.empty()) hop.Error += " (" + hop.Origin + ")";
  return hop;
}

TFailure OpenTunnel(TTCPBlockSocket& sock, const TProxyHop& hop, const std::string& host, const std::string& port,
                    int timeoutMs, TTunnelRecord& record) {
  const auto refused = [](std::string words) { return TFailure{TFailureKind::ProxyFailed, std::move(words)}; };
  const std::string authority = HostPortText(host, port);
  record = {};
  record.Request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  if (hop.HasCredentials) record.Request += "Proxy-Authorization: " + hop.Authorization() + "\r\n";
  record.Request += "\r\n";
  sock.SendString(record.Request);
  if (sock.LastError() != 0) {
    TFailure failure = sock.LastFailure(timeoutMs);
    failure.Text += " (proxy " + hop.Address() + ")";
    if (failure.Kind != TFailureKind::Cancelled) failure.Kind = TFailureKind::ProxyFailed;
    return failure;
  }

  const std::size_t lineLimit = sock.MaxLineLength;
  sock.MaxLineLength = kMaxHeadLineLength;
  std::size_t size = 0, lines = 0;
  int interim = 0;
  const char* passed = nullptr;  // the limit the answer passed, as the transport words it
  for (;;) {
    std::string line = sock.RecvString(timeoutMs);
    if (sock.LastFailureKind() == TFailureKind::BadResponse) passed = kHeadLineTooLong;
    if (sock.LastError() != 0) break;
    size += line.size() + 2;
    if (++lines > kMaxHeadLines) passed = kTooManyHeadLines;
    if (size > kMaxHeadSize) passed = kHeadTooLarge;
    if (passed) break;
    const bool statusLine = record.Status == 0;
    if (statusLine) {
      if (line.empty()) continue;  // blank lines before the status line
      if (!line.starts_with("HTTP/") || line.size() < 12 || line[8] != ' ') break;
      record.Status = std::atoi(line.c_str() + 9);
    }
    record.Answer.push_back(line);
    if (!line.empty() || statusLine) continue;
    if (record.Status >= 100 && record.Status < 200) {
      passed = ++interim > kMaxInterimAnswers ? kTooManyInterim : nullptr;
      if (passed) break;
      record.Status = 0;  // the final answer follows
      continue;
    }
    sock.MaxLineLength = lineLimit;
    if (!record.Answer.empty() && record.Answer.back().empty()) record.Answer.pop_back();
    if (record.Status >= 200 && record.Status < 300) return {};
    return refused("The proxy " + hop.Address() + " refused the tunnel to " + authority + ": " +
                   std::string(Trim(std::string_view(record.Answer.front()).substr(9))));
  }
  sock.MaxLineLength = lineLimit;
  if (passed) {
    // Of a head that large only the status line is kept: the rest's memory goes back.
    TLineList kept;
    if (!record.Answer.empty()) kept.push_back(std::move(record.Answer.front()));
    record.Answer.swap(kept);
    return refused("The proxy " + hop.Address() + " answered CONNECT past a limit: " + passed);
  }
  switch (sock.LastFailureKind()) {
    case TFailureKind::None:
      return refused("The proxy " + hop.Address() + " did not answer CONNECT in HTTP");
    case TFailureKind::TimedOut:
      return refused(sock.LastFailure(timeoutMs).Text + " from the proxy " + hop.Address());
    case TFailureKind::Cancelled:  // the user's doing, not the proxy's
      return {TFailureKind::Cancelled, sock.LastFailure(timeoutMs).Text + " from the proxy " + hop.Address()};
    default:
      return refused("The proxy " + hop.Address() + " closed the connection before it opened the tunnel to " +
                     authority);
  }
}

}  // namespace halvorn
