#pragma once
// Proxies: which one a request goes through (the command line, the window's
// Preferences, or the environment as curl reads it), and the CONNECT tunnel
// that carries https through it.
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "net/failure.h"

namespace halvorn {

class TTCPBlockSocket;

// What the user asked for. Unset parts come from the environment:
// http_proxy (lower case only: HTTP_PROXY may be set by a web server for a
// CGI program), https_proxy or HTTPS_PROXY, all_proxy or ALL_PROXY, and
// no_proxy or NO_PROXY; the lower-case name wins.
struct TProxySettings {
  std::optional<std::string> Proxy;    // set: this proxy for every scheme; "" for none
  std::optional<std::string> NoProxy;  // set: the hosts that go direct, in place of no_proxy
  std::string Origin = "--proxy";      // where an explicit Proxy came from, for the words
};

// The proxy a request goes through. Host empty: straight to the server.
struct TProxyHop {
  std::string Host;  // without IPv6 brackets
  std::string Port;
  std::string User;  // percent-decoded user information
  std::string Password;
  bool HasCredentials = false;
  std::string Origin;   // "https_proxy", "--proxy", "Preferences", ...
  std::string Error;    // why the setting cannot be used; the exchange fails with it
  std::string Setting;  // the URL as read (with its scheme), password masked: what names an unusable one

  bool Used() const { return !Host.empty() || !Error.empty(); }
  // "host:port" with IPv6 brackets.
  std::string Address() const;
  // The Proxy-Authorization line's value ("Basic ..."); empty without credentials.
  std::string Authorization() const;
};

// Reads a proxy URL: "http://[user[:password]@]host[:port]"; without a
// scheme it is http, without a port 1080 (as curl). Other schemes (https,
// socks) are refused in Error.
TProxyHop ReadProxyUrl(std::string_view url);

// True when host (no brackets) is covered by the no-proxy list: entries
// separated by commas or blanks; "*" covers every host; a name covers itself
// and its subdomains (a leading "." is ignored); an IP address or a CIDR
// block (10.0.0.0/8, fd00::/8) covers the addresses in it. Case is ignored.
// A host that is an IPv4 address in any form inet_aton reads (127.1,
// 2130706433, 0x7f.0.0.1) is that address, as the connection reads it.
bool NoProxyCovers(std::string_view list, std::string_view host);

// The proxy for a request to scheme://host; Used() false for none.
TProxyHop ChooseProxy(const TProxySettings& settings, std::string_view scheme, std::string_view host);

// What happened on the way through the proxy's tunnel.
struct TTunnelRecord {
  std::string Request;  // the CONNECT request as sent
  TLineList Answer;     // the proxy's status line and header lines
  int Status = 0;       // the proxy's status code; 0 when none arrived
};

// Sends CONNECT host:port on a socket connected to the proxy and reads the
// proxy's answer. No failure when the proxy answered 2xx: the socket then
// carries the tunnel. Otherwise a failure whose words name the proxy: of
// kind Cancelled when the cancel signal ended it, else ProxyFailed (the
// socket's error is set when the connection itself failed).
TFailure OpenTunnel(TTCPBlockSocket& sock, const TProxyHop& hop, const std::string& host, const std::string& port,
                    int timeoutMs, TTunnelRecord& record);

}  // namespace halvorn
