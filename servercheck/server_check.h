#pragma once
// Check Server: a battery of named checks on a WebDAV server, each sending
// its exchanges through one sender and giving a verdict in Discover's words
// (what was expected, what came, and the rule), with the exchanges behind it.
// The read-only battery sends safe methods only; the write checks run only
// when asked for, inside a scratch collection of the run's own.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/discovery.h"
#include "http/exchange.h"
#include "query/query.h"

namespace halvorn {

// One check of the battery as docs/server-check.md lists it.
struct TCheckInfo {
  std::string_view Id;     // "webdav.<group>.<name>", stable
  std::string_view Sends;  // what it sends, in words
  std::string_view Rule;   // the rule it holds the server to
};

// Every check in the order the battery runs them.
std::span<const TCheckInfo> CheckCatalogue();
// The family of an id: "webdav", "discover", "carddav" or "caldav".
std::string CheckFamily(std::string_view id);
// The group of an id: "props" of "webdav.props.allprop-depth1" (the WebDAV
// groups go by their short names), "carddav.props" of
// "carddav.props.getctag", "discover" of "discover.home-set".
std::string CheckGroup(std::string_view id);
// The family of a group as CheckGroup names it.
std::string GroupFamily(std::string_view group);
// The groups in the catalogue's order, each once.
std::vector<std::string> CheckGroups();

// The result of one check on one target: the same check on two resources
// gives two results.
struct TCheckResult {
  std::string Id;
  std::string Target;  // the URL the verdict is about
  // Ok, Warning, Failure, or NotApplicable with the reason as its Text.
  TVerdict Verdict;
  std::vector<TExchangeRecord> Exchanges;  // every exchange the verdict rests on
};

// Sends one request of the battery with these options (the run's, with the
// battery's body bound) and hands back all of it.
using TCheckSender = std::function<TQueryResult(TRequest, const TQueryOptions&)>;

struct TServerCheckRequest {
  TUrl Url;  // read where the user's text entered
  TRequestCredentials Credentials;
  TQueryOptions Options;  // Timeout, CAFile, Proxy, Cancel; Sink must stay unset
  // The groups to run ("props", "get", "carddav.reports") or whole families
  // ("carddav", "caldav", "discover", "webdav"); empty: the WebDAV groups,
  // then the walk and the address books' and calendars' groups where the
  // server offers them.
  std::vector<std::string> Groups;
  // Empty: a session of the run's own with the credentials (HTTP/1.1, one
  // kept connection per origin), or one connection per request when
  // PersistentConnections is false (to compare the two).
  TCheckSender Sender;
  bool PersistentConnections = true;
  // For the walk's SRV and TXT lookups: "HOST:PORT"; empty: the system's resolver.
  std::string DnsServer;
  // Asked for on every run: without it the write checks are n/a.
  bool Write = false;
  // Collections the user names for the address book and calendar writes
  // where the server refuses to make one: only resources the run names
  // there, deleted with If-Match at the end.
  std::vector<std::string> ScratchIn;
  std::function<void(const TCheckResult&)> OnResult;  // a check is done, on the running thread
};

struct TServerCheckResult {
  std::string Url;
  std::string Server;  // the Server header of the first answer
  std::string Dav;     // the DAV header of the URL's OPTIONS answer
  std::vector<TCheckResult> Results;
  // Why the run stopped early: the server could not be reached (a
  // connection, time-out or TLS failure before any answer), or Cancelled.
  TFailure Failure;
  // The scratch collection the write checks ran in ("" when none was
  // made), and whether it or a lock taken in it is still there after the
  // cleanup.
  std::string ScratchUrl;
  bool ScratchLeft = false;
  // What was left behind, in words with the URLs ("its DELETE answers 423;
  // the lock on ... could not be released: UNLOCK answers 403"); empty
  // when nothing was.
  std::string LeftBehind;
  // What the address book and calendar checks made (their collections, or
  // their resources in a collection the user named) and the cleanup left.
  std::vector<std::string> MadeLeft;
};

// Why a write may not be sent: its target, its Destination or a resource
// tag of its If header lies outside the scratch collection (given with its
// final "/"), on another origin, or names a "." or ".." segment. Empty when it may go. Every write of the
// battery goes through it.
std::string WriteRefusal(std::string_view scratch, std::string_view target, const TLineList& lines);

// Most bytes of an answer the battery reads (a Depth: infinity listing of a
// large tree): past them the read stops and the verdict says so.
inline constexpr std::uint64_t kCheckBodyLimit = 16ull << 20;
// Members of the URL that the per-resource checks look at.
inline constexpr std::size_t kCheckMemberLimit = 16;

TServerCheckResult RunServerCheck(const TServerCheckRequest& request);

struct TCheckCounts {
  int Ok = 0, Warning = 0, Failure = 0, NotApplicable = 0;
  void Add(TVerdictLevel level);  // one more of that verdict
};
TCheckCounts CountVerdicts(const std::vector<TCheckResult>& results);
// The most likely cause, in one sentence: the first failure, by its id and
// target, or the run's own failure; empty when nothing failed.
std::string MostLikelyCause(const TServerCheckResult& result);

}  // namespace halvorn
