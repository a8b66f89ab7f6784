/*
 * Turns what a CardDAV and CalDAV discovery walk has learned (DNS answers, exchanges, redirects,
 * status codes, principals, home sets, DAV headers) into verdicts: a level, a sentence for the
 * user, the rule it rests on and sometimes a fix. The functions keep no state and send nothing;
 * they judge from their arguments alone, so the caller decides what is asked and in which order.
 * Inside a function the tests run from the most telling case to the catch-all, and the first that
 * matches usually returns, so moving one changes the result. CauseOf closes the path by reading
 * the collected verdicts back and naming the first failure as the cause.
 */
#include "discovery/verdicts.h"

#include "base/text.h"
#include "discovery/href.h"

namespace halvorn {

namespace {

// These rule names are plain C strings, and two pointers cannot be added, so the places that join
// two of them wrap the first in std::string.
constexpr const char* kWellKnownRule = "RFC 6764 section 5";
constexpr const char* kRedirectRule = "RFC 9110 section 15.4";
constexpr const char* kPrincipalRule = "RFC 5397 section 3";
constexpr const char* kAddressbookHomeRule = "RFC 6352 section 7.1.1";
constexpr const char* kCalendarHomeRule = "RFC 4791 section 6.2.1";
constexpr const char* kDepthRule = "RFC 4918 section 9.1";

// The three helpers fix the order of a verdict's fields: level, text, rule, fix. An Ok leaves the
// fix empty, as there is nothing to mend.
TVerdict Ok(std::string text, std::string rule) { return {TVerdictLevel::Ok, std::move(text), std::move(rule), {}}; }
// A warning has no parameter for a fix, so advice that belongs to one must sit in its text or come
// from a separate function, as OutsidePrincipalFix does.
TVerdict Warning(std::string text, std::string rule) {
  return {TVerdictLevel::Warning, std::move(text), std::move(rule), {}};
}
// CauseOf puts text and fix into one sentence and adds the full stop itself, so write the text
// without a final stop and the fix as a lower-case command ("check the user name and the
// password"). Leave the fix out when there is no advice to give.
TVerdict Failure(std::string text, std::string rule, std::string fix = {}) {
  return {TVerdictLevel::Failure, std::move(text), std::move(rule), std::move(fix)};
}

constexpr const char* kWellKnownFix =
    "make the well-known URI answer PROPFIND, or redirect (301) to the DAV server's context path";
// Also appended after "create an address book in the home set, or ", so it has to read on as the
// second half of a sentence.
constexpr const char* kHomeSetFix = "give the principal the home set that holds the user's collections";

std::string Code(std::uint32_t status) { return std::to_string(status); }

// Only exactly 1 takes the singular: 0 gives "0 calendars", 1 gives "1 calendar".
std::string Plural(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// Compares whole comma-separated items, trimmed and without regard to case, so a longer name that
// merely contains the token does not count. In "1, 3, AddressBook" the items are "1", "3" and
// "AddressBook", and the last matches "addressbook".
bool HasToken(const std::string& list, std::string_view token) {
  std::size_t at = 0;
  // The bound is <= because at may equal the size: after a trailing comma, or with an empty list,
  // one empty item is still looked at. substr allows that position and gives an empty view, and
  // the next step moves at past the end.
  while (at <= list.size()) {
    std::size_t comma = list.find(',', at);
    // The last item has no comma after it, so the end of the list closes it.
    if (comma == std::string::npos) comma = list.size();
    if (UpperCase(Trim(std::string_view(list).substr(at, comma - at))) == UpperCase(token)) return true;
    at = comma + 1;
  }
  return false;
}

}  // namespace

// Judges the SRV and TXT answers for one service. A failed lookup is told apart from an answer
// without records, because only the latter says anything about the domain. Records that exist are
// judged alike for both services; secure matters only when there are none.
TVerdict DnsVerdict(const std::string& service, bool secure, const TDnsAnswer& srv, const TDnsAnswer& txt) {
  if (!srv.Answered())
    return Warning("the SRV lookup of " + service + " failed: " + srv.Failure.Text, "RFC 6764 section 3");
  if (!srv.Srv.empty()) {
    // A target of "." is how SRV says that a service is not offered (RFC 2782). This has to come
    // before the search for a usable target, which would otherwise end in the port 0 failure.
    const TSrvRecord& first = srv.Srv.front();
    if (first.Target.empty() || first.Target == ".")
      return Warning(service + " says the service is not offered at this domain", "RFC 2782");
    // Takes the first usable record in the order given; priority and weight are not compared here,
    // so the order of srv.Srv decides which target is named. With port 0 first and port 443
    // second, the second is chosen.
    const TSrvRecord* best = nullptr;
    for (const TSrvRecord& s : srv.Srv)
      if (best == nullptr && UsableSrvTarget(s)) best = &s;
    if (best == nullptr)
      return Failure(service + " names port 0 for every target: clients have nowhere to connect",
                     "RFC 2782, RFC 6335 section 6", "give the SRV record the DAV server's port");
    // "path=/dav/" gives "/dav/": substr(5) drops the five characters of "path=". The prefix must
    // match in exactly this case, and when several strings carry it the last one wins.
    std::string path;
    for (const std::string& t : txt.Txt)
      if (t.starts_with("path=")) path = t.substr(5);
    // TXT strings without a path earn a warning, while no TXT strings at all is normal and falls
    // through to the Ok below, whose rule then leaves out the TXT section.
    if (path.empty() && !txt.Txt.empty())
      return Warning("clients are sent to " + best->Target + ":" + std::to_string(best->Port) +
                         "; the TXT record has no path=, so they try the well-known URI",
                     "RFC 6764 section 4");
    return Ok("clients given only the domain are sent to " + best->Target + ":" + std::to_string(best->Port) +
                  (path.empty() ? "" : ", context path " + path),
              path.empty() ? "RFC 6764 section 3" : "RFC 6764 sections 3 and 4");
  }
  // Only the secure service is missed when it has no SRV record; for the plain one its absence is
  // fine.
  if (secure)
    return Warning(
        "no SRV record: clients that are given only a domain or an e-mail address must be given the "
        "server's name as well",
        "RFC 6764 section 3");
  return Ok("no SRV record for the plain-http service; none is needed", "RFC 6764 section 3");
}

// The test DnsVerdict uses to pick a target: a name to connect to, not the "." that refuses the
// service, and a port other than 0.
bool UsableSrvTarget(const TSrvRecord& record) {
  return !record.Target.empty() && record.Target != "." && record.Port != 0;
}

// Speaks of a single record, as a warning, since other targets may still serve. When no target is
// usable, DnsVerdict gives a failure instead.
TVerdict SrvPortZeroVerdict(const TSrvRecord& record) {
  return Warning("the SRV target " + record.Target + " names port 0, where no service can be; clients skip it",
                 "RFC 2782, RFC 6335 section 6");
}

// Judges the requests behind one answer. The result may be empty, which means nothing to remark,
// and may hold two verdicts, since the warning about a readable password stands beside whatever
// the answer itself earns. The status is looked at only when answered is true.
std::vector<TVerdict> ExchangeVerdicts(const std::vector<TExchangeRecord>& exchanges, std::uint32_t status,
                                       bool answered, TCredentialUse credentials, const std::string& origin) {
  std::vector<TVerdict> verdicts;
  for (const TExchangeRecord& e : exchanges) {
    // The newline in front ties the match to the start of a header line, so the same words inside
    // another header's value do not count. The search ignores case, as header names do.
    if (!e.Tls && PosNoCase("\nAuthorization: Basic ", e.RequestHead) > 0) {
      verdicts.push_back(
          Warning("Basic over plain http: the password went readable to anyone on the way", "RFC 7617 section 4"));
      // One warning is enough, however many exchanges sent the password this way.
      break;
    }
  }
  if (!answered) {
    // The last exchange is the one that ended the attempt, so its failure explains the missing
    // answer. With no exchanges there is nothing to quote and the text is just "no answer".
    const TExchangeRecord* last = exchanges.empty() ? nullptr : &exchanges.back();
    const std::string why = last != nullptr ? last->Failure.Text : "no answer";
    // TLS failures and cancelling are picked out because the general advice, to check that a
    // server runs there, would mislead: in the first case the certificate is what to mend, in the
    // second there is nothing to mend and the fix stays empty.
    if (last != nullptr && last->Failure == TFailureKind::TlsFailed)
      verdicts.push_back(
          Failure("TLS failed: " + why + "; clients refuse a server whose certificate they cannot verify",
                  "RFC 9110 section 4.3.4", "give " + origin + " a certificate for its name that clients trust"));
    else if (last != nullptr && last->Failure == TFailureKind::Cancelled)
      verdicts.push_back(Failure(why, ""));
    else
      verdicts.push_back(Failure(why, "", "check that a server runs at " + origin + " and can be reached from here"));
    return verdicts;
  }
  // Other statuses pass without a verdict here; they mean different things for a well-known URI, a
  // principal or a home set, and the functions for those judge them.
  if (status == 401) {
    // The same 401 calls for different advice depending on what became of the credentials: none
    // given, sent and refused, or held back. There is no default, so a new TCredentialUse value
    // would add no verdict until it gets a case.
    switch (credentials) {
      case TCredentialUse::None:
        verdicts.push_back(Failure("the server asks for credentials and none were given", "RFC 7235 section 3.1",
                                   "give a user name and password (--user, or the window's fields)"));
        break;
      case TCredentialUse::Sent:
        verdicts.push_back(Failure("the server refused the credentials: wrong user name or password",
                                   "RFC 7235 section 3.1", "check the user name and the password"));
        break;
      case TCredentialUse::Withheld:
        verdicts.push_back(Failure(
            "the server asks for credentials; they were not sent to " + origin +
                ", an origin other than the one typed, because that was not allowed",
            "RFC 7235 section 3.1",
            "allow them there (--allow-other-host, or Yes to the window's question) if " + origin + " is yours"));
        break;
      // A warning where the other cases are failures, so CauseOf does not name it as the cause.
      // The advice is in the text because a warning carries no fix.
      case TCredentialUse::WithheldOnHttps:
        verdicts.push_back(Warning("the walk moved from http to https on the same host, " + origin +
                                       ", which asks for credentials; they were withheld there: to go on, run "
                                       "again with --allow-other-host, or answer Yes to the window's question "
                                       "(or type the https URL)",
                                   "RFC 7235 section 3.1"));
        break;
    }
  }
  return verdicts;
}

// The text passed in opens the sentence and is continued after a semicolon, so it should end
// without a full stop.
TVerdict UnverifiedCredentialsVerdict(const std::string& warning) {
  return Warning(warning + "; whoever holds a certificate like it could read them, and clients refuse to send them",
                 "RFC 9110 section 4.3.4");
}

// Code 0 means verified, and text is then ignored; with any other code, text must say why the
// check failed.
TVerdict CertificateVerdict(int code, const std::string& text) {
  if (code == 0) return Ok("the certificate verifies", "RFC 9110 section 4.3.4");
  return Failure("certificate not trusted: " + text + "; clients refuse the server or ask the user",
                 "RFC 9110 section 4.3.4",
                 "install a certificate for the server's name from a CA clients trust (or name its CA with --ca-file)");
}

// A redirect within the origin is fine in itself; one that leaves it is a warning because
// credentials do not follow unasked. Where the redirect leads is judged separately, once the
// target has answered.
TVerdict RedirectVerdict(std::uint32_t status, const std::string& target, bool otherOrigin) {
  if (otherOrigin)
    return Warning(
        "redirects (" + Code(status) + ") to another origin, " + target + "; credentials go there only when allowed",
        kRedirectRule);
  return Ok("redirects (" + Code(status) + ") to " + target, kRedirectRule);
}

TVerdict TooManyRedirectsVerdict(int limit) {
  return Failure("more than " + std::to_string(limit) + " redirects: clients give up", kRedirectRule,
                 "redirect straight to the DAV server's context path");
}

// The target is one already asked, so following it again could only repeat the walk. This names
// the loop itself, where TooManyRedirectsVerdict only reports that the limit was passed.
TVerdict RedirectLoopVerdict(const std::string& target) {
  return Failure("redirect loop: " + target + " was asked already; clients never arrive", kRedirectRule,
                 "redirect to the DAV server's context path, which must answer itself");
}

TVerdict RedirectWithoutLocationVerdict(std::uint32_t status) {
  return Failure("a redirect (" + Code(status) + ") without a Location: clients cannot follow it",
                 "RFC 9110 section 10.2.2", "give the redirect a Location header");
}

TVerdict RefusedRedirectVerdict(const std::string& target, const std::string& why) {
  return Failure("redirects to " + target + ", which is not followed: " + why, "RFC 9110 sections 4.2 and 15.4",
                 "redirect to an http or https URL of the DAV server");
}

// Skipping one href is a warning, not a failure. The kind of href goes in as a word, so
// "principal" reads as "the principal href ... is skipped".
TVerdict SkippedHrefVerdict(const std::string& what, const std::string& href, const std::string& why) {
  return Warning("the " + what + " href \"" + href + "\" is skipped: " + why, "RFC 3986 section 5.2");
}

// Closes a run of SkippedHrefVerdict warnings so that a long list does not flood the report. The
// first number is how many were named, the second how many were not: 5 and 12 give "and 12 more
// ... hrefs are skipped; the first 5 are named above". The caller must have added those 5 before
// this one.
TVerdict MoreSkippedVerdict(const std::string& what, std::size_t named, std::size_t more) {
  return Warning("and " + std::to_string(more) + " more " + what + " hrefs are skipped; the first " +
                     std::to_string(named) + " are named above",
                 "RFC 3986 section 5.2");
}

// The error lands between a comma and a colon, so it has to be a clause without a full stop.
TVerdict UnreadableVerdict(const std::string& error) {
  return Failure("the answer cannot be read, " + error + ": clients find nothing in it", "RFC 4918 section 14.16",
                 "make the server answer a well-formed multistatus");
}

// Here the word passed in is a plural, unlike in the skipped-href verdicts, and leftOut counts
// only those beyond the limit: with a limit of 20 and 23 found, it is 3. No rule is cited, since
// the limit is the walk's own.
TVerdict LeftOutVerdict(const std::string& what, std::size_t limit, std::size_t leftOut) {
  return Warning("more " + what + " than the " + std::to_string(limit) +
                     " the walk asks about: " + std::to_string(leftOut) + " of them were not asked",
                 "");
}

TVerdict DeadSrvTargetVerdict(const std::string& target, const std::string& why) {
  return Warning(target + " does not answer (" + why + "); clients try the next SRV target", "RFC 2782");
}

// Makes the subject of a sentence, to be followed by a verb. "/.well-known/carddav" redirected to
// "/dav/" becomes "/.well-known/carddav redirects to /dav/, which", and the caller goes on with "
// answers 404". An empty redirectedTo means there was no redirect.
std::string AnswerSubject(const std::string& asked, const std::string& redirectedTo) {
  return redirectedTo.empty() ? asked : asked + " redirects to " + redirectedTo + ", which";
}

// The status is that of the final answer, after any redirect. The principal is tested for being
// present, not for being non-empty, so pass nullopt when none was named.
TVerdict WellKnownVerdict(const std::string& name, const std::string& redirectedTo, std::uint32_t status,
                          const std::optional<std::string>& principal) {
  const std::string uri = AnswerSubject("/.well-known/" + name, redirectedTo);
  // Only "caldav" speaks of calendars; any other name is worded as address books.
  const std::string what = name == "caldav" ? "calendars" : "address books";
  // When a redirect already exists, the advice is to correct its target rather than to set one up.
  const std::string fix = redirectedTo.empty()
                              ? kWellKnownFix
                              : "point the redirect of /.well-known/" + name + " at the DAV server's context path";
  if (status == 207 && principal)
    return Ok(uri + " names the current user's principal, " + *principal, "RFC 6764 section 6, RFC 5397 section 3");
  if (status == 207)
    return Warning(uri + " answers but names no current-user-principal; clients try the context path", kPrincipalRule);
  if (status == 404)
    return Failure(uri + " answers 404: clients that are given only the host name cannot find the " + what,
                   kWellKnownRule, fix);
  if (status == 405)
    return Failure(uri + " refuses PROPFIND (405): clients that are given only the host name cannot find the " + what,
                   kWellKnownRule, fix);
  // 207 has returned above, so this takes the other 2xx codes, such as a 200 with an ordinary
  // page. Something answers there, hence a warning; what is left for the last return, such as 401
  // or 500, is a failure.
  if (status >= 200 && status < 300)
    return Warning(uri + " answers " + Code(status) +
                       ", not 207 Multi-Status: it is no WebDAV resource, clients find no "
                       "principal there",
                   kWellKnownRule);
  return Failure(
      uri + " answers " + Code(status) + ": clients that are given only the host name cannot find the " + what,
      kWellKnownRule, fix);
}

// The counterpart of WellKnownVerdict for a path that clients are given or fall back to. With
// fallback set, even a named principal earns only a warning, because a client that does not try
// this path never sees it.
TVerdict ContextVerdict(const std::string& path, const std::string& redirectedTo, std::uint32_t status,
                        const std::optional<std::string>& principal, bool fallback) {
  const std::string subject = AnswerSubject(path, redirectedTo);
  if (status == 207 && principal) {
    if (fallback)
      return Warning("only " + subject + ", where clients fall back, names the principal " + *principal +
                         "; a client that does not fall back finds nothing",
                     "RFC 6764 section 6");
    return Ok(subject + " names the current user's principal, " + *principal, kPrincipalRule);
  }
  if (status == 207) return Warning(subject + " names no current-user-principal", kPrincipalRule);
  return Failure(subject + " answers " + Code(status) + " to PROPFIND", kDepthRule,
                 "give clients the DAV server's context path (the URL its principals live under)");
}

// The caller must already know that the body is HTML; nothing is checked here. The status is only
// quoted, since such a page may come with 200 as well as with an error code.
TVerdict HtmlPageVerdict(const std::string& subject, std::uint32_t status) {
  return Failure(subject + " answers PROPFIND with an HTML page (" + Code(status) +
                     "): a site that answers every path with HTML, as a CMS's catch-all does, stands where the DAV "
                     "server should; clients find nothing there",
                 "RFC 4918 section 9.1",
                 "send the well-known URIs and the DAV paths to the DAV server before the site's catch-all");
}

// Example: "/dav/" was asked and the answer names "/principals/me/". If a proxy cut "/dav" off on
// the way in, the server does not know the prefix, and the client's next request misses the
// proxy's rule.
TVerdict OutsidePrincipalVerdict(const std::string& principal, const std::string& answeredPath) {
  return Warning("the principal " + principal + " lies outside " + answeredPath +
                     ", the path that named it: a reverse proxy that strips the prefix " + answeredPath +
                     " leaves it out of the server's hrefs too, and clients then ask paths the proxy does not pass on",
                 "RFC 4918 section 8.3");
}

// Kept apart from the verdict above, which is a warning and so has no fix of its own. Pass the
// same answeredPath to both so that they name the same prefix.
std::string OutsidePrincipalFix(const std::string& answeredPath) {
  return "let the proxy pass " + answeredPath +
         " on unchanged, or tell the DAV server its base path so that its hrefs carry the prefix";
}

// After this the principal is a guess, which is what PrincipalVerdict's guessed argument tells
// apart.
TVerdict NoPrincipalVerdict(const std::string& used) {
  return Warning("no current-user-principal anywhere; as clients do, the principal's properties are asked at " + used,
                 kPrincipalRule);
}

// Having both home sets is Ok, one is a warning for the clients of the other kind, and none is a
// failure.
TVerdict PrincipalVerdict(std::uint32_t status, bool addressbookHome, bool calendarHome, bool guessed) {
  if (status != 207)
    return Failure("the principal answers " + Code(status) + ": clients cannot learn where the collections live",
                   std::string(kAddressbookHomeRule) + ", " + kCalendarHomeRule,
                   "make current-user-principal name a principal the server answers for");
  if (addressbookHome && calendarHome)
    return Ok("the principal names its addressbook-home-set and calendar-home-set",
              std::string(kAddressbookHomeRule) + ", " + kCalendarHomeRule);
  if (addressbookHome)
    return Warning("the principal has no calendar-home-set: calendar clients find no calendars", kCalendarHomeRule);
  if (calendarHome)
    return Warning("the principal has no addressbook-home-set: address-book clients find no address books",
                   kAddressbookHomeRule);
  // Reached only when neither home set was found. A guessed resource without them suggests that
  // the URL is wrong, so the advice is to give another; a principal the server itself named should
  // have had them, so the advice below is for the server. A guess that does have a home set is
  // judged like a named principal.
  if (guessed)
    return Failure(
        "no CardDAV or CalDAV here: nothing names a principal, an addressbook-home-set or a "
        "calendar-home-set",
        std::string(kAddressbookHomeRule) + ", " + kCalendarHomeRule,
        "give the URL of the CardDAV or CalDAV server's context path");
  return Failure("the principal has neither addressbook-home-set nor calendar-home-set: clients find no collections",
                 std::string(kAddressbookHomeRule) + ", " + kCalendarHomeRule, kHomeSetFix);
}

TVerdict PrincipalUrlVerdict(const std::string& principalUrl, const std::string& asked) {
  // Compared as resources and not as strings, so that two spellings of one URL need not raise the
  // warning.
  if (SameResource(principalUrl, asked))
    return Ok("principal-URL names the same principal as current-user-principal", "RFC 3744 section 4.2");
  return Warning("principal-URL names " + principalUrl + ", not " + asked +
                     ", the current-user-principal: clients that keep principal-URL ask another resource later",
                 "RFC 3744 section 4.2, RFC 5397 section 3");
}

// The flags say which home sets this URL serves as, and a missing kind counts against it only if
// its flag is set. A URL that is only the calendar home may hold no address book without any
// remark.
TVerdict HomeSetVerdict(std::uint32_t status, bool addressbooks, bool calendars, int addressbookCount,
                        int calendarCount, const std::string& unreadable) {
  if (status != 207)
    return Failure(
        "PROPFIND Depth 1 is refused (" + Code(status) + "): clients list the collections of a home set this way",
        std::string(kDepthRule) + ", " + (addressbooks ? kAddressbookHomeRule : kCalendarHomeRule),
        "allow PROPFIND with Depth 1 on the home set");
  // Comes before the counts: an unreadable listing may leave them at 0, and the home set would
  // then be called empty when its contents are simply not known.
  if (!unreadable.empty())
    return Failure("the listing cannot be read: " + unreadable, "RFC 4918 section 14.16",
                   "make the server answer a well-formed multistatus");
  const bool noBooks = addressbooks && addressbookCount == 0;
  const bool noCalendars = calendars && calendarCount == 0;
  const std::string found = Plural(addressbookCount, "address book", "address books") + " and " +
                            Plural(calendarCount, "calendar", "calendars");
  // Fails when nothing this home set is meant for was found. Serving both kinds with 0 and 0 fails
  // here, and so does an address-book home with 0 books. Serving both with 0 books and 2 calendars
  // goes on to the warning "holds 0 address books and 2 calendars".
  if (noBooks && (noCalendars || !calendars))
    return Failure("the home set holds no address book: clients have nothing to sync", kAddressbookHomeRule,
                   "create an address book in the home set, or " + std::string(kHomeSetFix));
  // The same for a home of calendars only. If it also serves address books, some were found, or
  // the test above would have returned, so the lack of calendars is just a warning further down.
  if (noCalendars && !addressbooks)
    return Failure("the home set holds no calendar: clients have nothing to sync", kCalendarHomeRule,
                   "create a calendar in the home set, or " + std::string(kHomeSetFix));
  if (noBooks) return Warning("holds " + found + ": address-book clients have nothing to sync", kAddressbookHomeRule);
  if (noCalendars) return Warning("holds " + found + ": calendar clients have nothing to sync", kCalendarHomeRule);
  return Ok("holds " + found, addressbooks ? kAddressbookHomeRule : kCalendarHomeRule);
}

// The two flags say what the resource is expected to offer, and the DAV header must then name it.
// The address book is tested first, so a header lacking both tokens is reported for 'addressbook'
// alone. With neither flag set nothing can be lacking, and the header is quoted as it came.
TVerdict OptionsVerdict(std::uint32_t status, const std::string& dav, bool addressbook, bool calendar) {
  if (status < 200 || status >= 300)
    return Warning("OPTIONS answers " + Code(status) + ": clients cannot see which DAV classes are offered",
                   "RFC 4918 section 10.1");
  if (addressbook && !HasToken(dav, "addressbook"))
    return Failure("DAV header lacks 'addressbook': clients take it for no address book server", "RFC 6352 section 6.1",
                   "make the server name 'addressbook' in its DAV header");
  if (calendar && !HasToken(dav, "calendar-access"))
    return Failure("DAV header lacks 'calendar-access': clients take it for no calendar server", "RFC 4791 section 5.1",
                   "make the server name 'calendar-access' in its DAV header");
  if (addressbook && calendar)
    return Ok("DAV header names 'addressbook' and 'calendar-access'", "RFC 6352 section 6.1, RFC 4791 section 5.1");
  if (addressbook) return Ok("DAV header names 'addressbook'", "RFC 6352 section 6.1");
  if (calendar) return Ok("DAV header names 'calendar-access'", "RFC 4791 section 5.1");
  return Ok("DAV: " + dav, "RFC 4918 section 10.1");
}

// For a context path nobody knows yet what to expect, so the tokens found are passed as the
// expectation. OptionsVerdict can then not report one as lacking: it gives its warning for a
// status outside 2xx or an Ok naming what is there. A 2xx answer with neither token is caught
// below, as OptionsVerdict would call it Ok.
TVerdict ContextOptionsVerdict(std::uint32_t status, const std::string& dav) {
  if (status < 200 || status >= 300 || HasToken(dav, "addressbook") || HasToken(dav, "calendar-access"))
    return OptionsVerdict(status, dav, HasToken(dav, "addressbook"), HasToken(dav, "calendar-access"));
  return Warning(
      "DAV header names neither 'addressbook' nor 'calendar-access' here: clients that check it take the "
      "server for no CardDAV or CalDAV server",
      "RFC 6352 section 6.1, RFC 4791 section 5.1");
}

// Goes from the cheapest way to find changes to the dearest: a sync-collection report, then a ctag
// that shows whether anything changed, then comparing every ETag each time. The last two still
// work, so they are warnings.
TVerdict SyncVerdict(const TDiscoveredCollection& collection) {
  // Singular, because the texts add "s" or "'s" themselves. Any kind other than an address book is
  // worded as events.
  const char* items = collection.Kind == TCollectionKind::AddressBook ? "card" : "event";
  if (collection.SyncCollection)
    return Ok(std::string("supports sync-collection: clients fetch only the ") + items + "s that changed",
              "RFC 6578 section 3");
  if (!collection.CTag.empty())
    return Warning(
        std::string("no sync-collection report: clients then compare the ctag, and when it changed, every ") + items +
            "'s ETag, to find what changed",
        "RFC 6578 section 3");
  return Warning(std::string("no sync-collection report and no ctag: clients then compare every ") + items +
                     "'s ETag on each sync to find what changed",
                 "RFC 6578 section 3");
}

// Returns the first failure in the order of the steps and of the verdicts within each, so the
// caller must keep both in the order they arose. Warnings are passed over, and without a failure
// the result is empty. A text "A" with the fix "do B" gives "A; to mend it, do B.", without a fix
// just "A.".
std::string CauseOf(const std::vector<TDiscoveryStep>& steps) {
  for (const TDiscoveryStep& step : steps)
    for (const TVerdict& v : step.Verdicts)
      if (v.Level == TVerdictLevel::Failure) return v.Text + (v.Fix.empty() ? "" : "; to mend it, " + v.Fix) + ".";
  return {};
}

}  // namespace halvorn
