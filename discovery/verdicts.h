#pragma once
// The verdicts of the discovery walk: what an answer means for clients, in
// words, with the rule it comes from. Every verdict text lives here.
#include <optional>
#include <string>
#include <vector>

#include "discovery/discovery.h"
#include "discovery/multistatus.h"
#include "net/dns_records.h"

namespace halvorn {

// An SRV and TXT lookup of one service name ("_carddavs._tcp.example.org");
// secure: the TLS service of its family.
TVerdict DnsVerdict(const std::string& service, bool secure, const TDnsAnswer& srv, const TDnsAnswer& txt);
// An SRV record clients can connect to: a target and a port other than 0.
bool UsableSrvTarget(const TSrvRecord& record);
// An SRV record with port 0 beside others that can be used.
TVerdict SrvPortZeroVerdict(const TSrvRecord& record);

// How credentials took part in an exchange. WithheldOnHttps: withheld from
// the typed host's https origin, where a plain-http URL led.
enum class TCredentialUse { None, Sent, Withheld, WithheldOnHttps };

// The answer of any HTTP step in general: failures of the connection, of
// TLS and of authentication, and the password sent readable. Empty when
// none of these apply.
std::vector<TVerdict> ExchangeVerdicts(const std::vector<TExchangeRecord>& exchanges, std::uint32_t status,
                                       bool answered, TCredentialUse credentials, const std::string& origin);

// Credentials that went to a server whose certificate did not verify;
// warning: the query runner's words for it.
TVerdict UnverifiedCredentialsVerdict(const std::string& warning);

// The certificate of an https origin: code 0 verifies.
TVerdict CertificateVerdict(int code, const std::string& text);

TVerdict RedirectVerdict(std::uint32_t status, const std::string& target, bool otherOrigin);
TVerdict TooManyRedirectsVerdict(int limit);
TVerdict RedirectLoopVerdict(const std::string& target);
TVerdict RedirectWithoutLocationVerdict(std::uint32_t status);
// A Location the walk does not follow; why: from HrefProblem.
TVerdict RefusedRedirectVerdict(const std::string& target, const std::string& why);

// An href of a multistatus the walk skips ("collection", "home set",
// "principal"); why: from HrefProblem.
TVerdict SkippedHrefVerdict(const std::string& what, const std::string& href, const std::string& why);
// Skipped hrefs past the ones named one by one.
TVerdict MoreSkippedVerdict(const std::string& what, std::size_t named, std::size_t more);
// A 207 answer whose body cannot be read (error: the reader's words).
TVerdict UnreadableVerdict(const std::string& error);
// More home sets or collections than the walk asks about; leftOut of them are not.
TVerdict LeftOutVerdict(const std::string& what, std::size_t limit, std::size_t leftOut);

// An SRV target that did not answer while another is left to try.
TVerdict DeadSrvTargetVerdict(const std::string& target, const std::string& why);

// What a verdict on an answer names: the path asked, or after a redirect
// "PATH redirects to TARGET, which" (redirectedTo empty: none).
std::string AnswerSubject(const std::string& asked, const std::string& redirectedTo);

// The PROPFIND for current-user-principal on a well-known URI ("carddav"
// or "caldav") or on a context path; redirectedTo: where the answer came
// from when a redirect led there, else empty.
TVerdict WellKnownVerdict(const std::string& name, const std::string& redirectedTo, std::uint32_t status,
                          const std::optional<std::string>& principal);
TVerdict ContextVerdict(const std::string& path, const std::string& redirectedTo, std::uint32_t status,
                        const std::optional<std::string>& principal, bool fallback);
// A PROPFIND answered 2xx with an HTML page: a site's catch-all answers in
// place of a DAV server (subject: from AnswerSubject).
TVerdict HtmlPageVerdict(const std::string& subject, std::uint32_t status);
// The principal named lies outside the path whose answer named it.
TVerdict OutsidePrincipalVerdict(const std::string& principal, const std::string& answeredPath);
// What to change where a principal outside the answering path is not found.
std::string OutsidePrincipalFix(const std::string& answeredPath);
TVerdict NoPrincipalVerdict(const std::string& used);

// The principal's properties.
// guessed: no current-user-principal named it; the context path stood in.
TVerdict PrincipalVerdict(std::uint32_t status, bool addressbookHome, bool calendarHome, bool guessed);
// The principal's principal-URL beside the current-user-principal it was asked as.
TVerdict PrincipalUrlVerdict(const std::string& principalUrl, const std::string& asked);

// A home set's Depth 1 listing; addressbooks / calendars: what it should hold.
TVerdict HomeSetVerdict(std::uint32_t status, bool addressbooks, bool calendars, int addressbookCount,
                        int calendarCount, const std::string& unreadable);

// OPTIONS on a home set or a collection: the DAV classes it must name.
TVerdict OptionsVerdict(std::uint32_t status, const std::string& dav, bool addressbook, bool calendar);
// OPTIONS where the principal was named: the DAV classes clients may check there.
TVerdict ContextOptionsVerdict(std::uint32_t status, const std::string& dav);
// A collection's sync support.
TVerdict SyncVerdict(const TDiscoveredCollection& collection);

// The walk's most likely cause: the first failure of the steps, in one
// sentence with what to change; empty when none failed.
std::string CauseOf(const std::vector<TDiscoveryStep>& steps);

}  // namespace halvorn
