#pragma once
// SRV and TXT lookups (RFC 2782, RFC 1035) through c-ares, for finding a
// service the way RFC 6764 clients do. Each lookup is bounded by a time-out
// and ends early when its cancel signal is raised.
#include <cstdint>
#include <string>
#include <vector>

#include "net/cancel.h"
#include "net/failure.h"

namespace halvorn {

struct TSrvRecord {
  std::uint16_t Priority = 0;
  std::uint16_t Weight = 0;
  std::uint16_t Port = 0;
  std::string Target;  // without the final dot
};

struct TDnsSettings {
  // "HOST:PORT" or "[V6]:PORT" of the one server to ask (an address, not a
  // name); empty: the system's resolver configuration.
  std::string Server;
  int TimeoutMs = 5000;
  const TCancelSignal* Cancel = nullptr;
};

struct TDnsAnswer {
  std::vector<TSrvRecord> Srv;   // in the server's order
  std::vector<std::string> Txt;  // one text per record, its strings joined
  // Why there is no answer: TimedOut, Cancelled, BadResponse for a reply
  // that cannot be read, ConnectFailed for a resolver that cannot ask.
  TFailure Failure;
  double Milliseconds = 0;  // how long the lookup took
  // The server answered; with no records the name simply has none.
  bool Answered() const { return !Failure.Failed(); }
};

// Asks for the SRV records of name, sorted by priority then weight (highest first).
TDnsAnswer LookupSrv(const std::string& name, const TDnsSettings& settings);
// Asks for the TXT records of name.
TDnsAnswer LookupTxt(const std::string& name, const TDnsSettings& settings);

// Empty when the server text can be used for TDnsSettings::Server, else why not.
std::string CheckDnsServer(const std::string& server);

}  // namespace halvorn
