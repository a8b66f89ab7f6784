#pragma once
// The CardDAV/CalDAV discovery walk: the steps address-book and calendar
// clients take to find a user's collections (RFC 6764 DNS records and
// well-known URIs, RFC 5397 current-user-principal, RFC 6352 and RFC 4791
// home sets), each step an exchange recorded like any other, and a verdict
// in words with the rule it comes from.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "http/exchange.h"
#include "http/proxy.h"
#include "net/cancel.h"
#include "net/progress.h"
#include "query/query.h"

namespace halvorn {

// NotApplicable: the verdict of a check that could not run (the server does
// not offer what it tests, or a check it needs failed); the walk gives none.
enum class TVerdictLevel { Ok, Warning, Failure, NotApplicable };

struct TVerdict {
  TVerdictLevel Level = TVerdictLevel::Ok;
  std::string Text;          // what it means for clients, in words
  std::string Rule;          // where the rule comes from ("RFC 6764 section 5"); empty when none applies
  std::string Fix;           // of a failure: what to change, in words; empty when nothing is known
  std::string Line() const;  // Text, then the rule in brackets
};

enum class TStepKind { Dns, Certificate, WellKnown, ContextPrincipal, Principal, HomeSet, Options };

struct TDiscoveryStep {
  TStepKind Kind = TStepKind::Dns;
  std::string Question;                    // what was asked: "PROPFIND Depth 0 http://.../.well-known/carddav"
  std::string Url;                         // the URL asked (empty for DNS)
  std::string Answer;                      // the answer in short: "207 Multi-Status", "no SRV record", a failure
  std::uint32_t StatusCode = 0;            // of the exchange that counts; 0 without an answer or for DNS
  std::vector<TExchangeRecord> Exchanges;  // as the query runner made them (empty for DNS)
  std::vector<TVerdict> Verdicts;
  double Milliseconds = 0;      // the step's own time: its exchanges, or the DNS lookups
  TVerdictLevel Level() const;  // the worst verdict; NotApplicable counts for none
};

enum class TCollectionKind { AddressBook, Calendar };

struct TDiscoveredCollection {
  TCollectionKind Kind = TCollectionKind::AddressBook;
  std::string Url;
  std::string DisplayName;
  std::string Description;
  bool SyncCollection = false;  // supported-report-set names sync-collection
  std::string SyncToken;
  std::string CTag;
  std::string MaxResourceSize;         // bytes, as the server wrote it; empty when not given
  std::vector<std::string> DataTypes;  // address data types or calendar components
  std::string Dav;                     // the DAV header of its OPTIONS answer
  std::string Allow;                   // the Allow header of its OPTIONS answer
};

struct TDiscoveryRequest {
  std::string Url;  // as typed: "https://example.org" or a context path
  bool AuthEnabled = false;
  std::string Username;
  std::string Password;
  // Credentials go to an origin other than the typed one (an SRV target, a
  // redirect) only when allowed: always, or by asking.
  bool AllowOtherHost = false;
  std::function<bool(const std::string& origin)> AskOtherHost;  // called on the walk's thread
  std::string DnsServer;                                        // "HOST:PORT"; empty: the system's resolver
  std::int32_t Timeout = 90000;                                 // milliseconds per wait
  // The most of each answer the walk reads; 20,000 collections with all
  // their properties take about 10 MB.
  std::uint64_t MaxBodySize = std::uint64_t{16} << 20;
  std::string CAFile;
  TProxySettings Proxy;  // for every step; by default the environment's
  // One kept HTTP/1.1 connection per origin for the whole walk; false: one
  // connection per exchange, as single queries go.
  bool PersistentConnections = true;
  const TCancelSignal* Cancel = nullptr;
  TNetProgress* Progress = nullptr;
  std::function<void(const std::string& question)> OnAsking;  // a step begins
  std::function<void(const TDiscoveryStep& step)> OnStep;     // a step is done
  // Sends each step's request in place of the walk's own session: a caller
  // whose later requests share the walk's connections, or a test's server
  // in memory. Empty: the walk's session.
  std::function<TQueryResult(TRequest, const TRequestCredentials&, const TQueryOptions&)> Sender;
};

struct TDiscoveryResult {
  std::vector<TDiscoveryStep> Steps;
  std::vector<TDiscoveredCollection> Collections;
  // The principals whose properties were read, and the home sets they
  // named, each once, in the order the walk met them.
  std::vector<std::string> Principals;
  std::vector<std::string> AddressBookHomes;
  std::vector<std::string> CalendarHomes;
  // UrlRefused when nothing was asked, Cancelled, or the first connection,
  // time-out or TLS failure (which ends only its branch of the walk).
  TFailure Failure;
  // Credentials that left unprotected (Basic over plain http, or sent to a
  // server whose certificate did not verify), each said once, in words.
  std::vector<std::string> CredentialWarnings;
  // The most likely cause: the first failure, in one sentence with what to
  // change; empty when no step failed.
  std::string Cause;
};

TDiscoveryResult RunDiscovery(const TDiscoveryRequest& request);

std::string VerdictLevelName(TVerdictLevel level);     // "ok", "warning", "failure", "n/a"
std::string CollectionKindName(TCollectionKind kind);  // "address book", "calendar"

}  // namespace halvorn
