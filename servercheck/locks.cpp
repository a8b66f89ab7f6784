/*
 * Turns the lock XML a server sends into plain lists of active locks, and prepares or checks the
 * lock text that goes back to it. ReadLockListing and ReadLockAnswer both run a body through
 * StreamMultistatus, pick out the DAV:lockdiscovery property and let ActiveLocks take it apart.
 * Their results carry a Problem string, which callers test before they rely on the locks. The
 * functions share no state, so they can be called in any order.
 */
#include "servercheck/locks.h"

#include <algorithm>

#include "base/text.h"

namespace halvorn::checks {

namespace {

// The lockdiscovery of a response, when a 2xx propstat gives it.
const TDavProperty* FoundLockDiscovery(const TDavResponse& response) {
  for (const TDavPropstat& propstat : response.Propstats) {
    // A propstat without a status counts as 200. One with a status such as 404 is passed over, so
    // a lockdiscovery the server says it lacks is not mistaken for an empty list of locks.
    const int status = propstat.Status.empty() ? 200 : StatusCodeOf(propstat.Status);
    if (status < 200 || status > 299) continue;
    for (const TDavProperty& p : propstat.Properties)
      if (p.Namespace == kDavNs && p.Name == "lockdiscovery") return &p;
  }
  return nullptr;
}

bool IsCollection(const TDavResponse& response) {
  // The propstat's status plays no part here: only a DAV:collection element inside resourcetype
  // makes the answer true, so an empty resourcetype gives false.
  for (const TDavPropstat& propstat : response.Propstats)
    for (const TDavProperty& p : propstat.Properties)
      if (p.Namespace == kDavNs && p.Name == "resourcetype")
        for (const TDavElement& e : p.Elements)
          if (e.Is(kDavNs, "collection")) return true;
  return false;
}

}  // namespace

std::vector<TActiveLock> ActiveLocks(const TDavProperty& lockdiscovery) {
  std::vector<TActiveLock> locks;
  // The elements come flat, in document order: an href belongs to the
  // locktoken, lockroot or owner opened last before it, since an owner may
  // hold an href of its own.
  enum { kNone, kScope, kToken, kRoot, kOther } within = kNone;
  for (const TDavElement& e : lockdiscovery.Elements) {
    if (e.Is(kDavNs, "activelock")) {
      locks.emplace_back();
      within = kNone;
      continue;
    }
    // Whatever comes before the first activelock is dropped, which also keeps back() valid.
    // Elements of other namespaces are skipped without changing what is open.
    if (locks.empty() || e.Namespace != kDavNs) continue;
    TActiveLock& lock = locks.back();
    if (e.Name == "lockscope") {
      within = kScope;
    } else if ((e.Name == "exclusive" || e.Name == "shared") && within == kScope) {
      lock.Scope = e.Name;
    } else if (e.Name == "locktoken") {
      within = kToken;
    } else if (e.Name == "lockroot") {
      within = kRoot;
    } else if (e.Name == "href") {
      if (within == kToken && lock.Token.empty()) lock.Token = Trim(e.Text);
      if (within == kRoot && lock.Root.empty()) lock.Root = Trim(e.Text);
    } else if (e.Name == "depth") {
      lock.Depth = Trim(e.Text);
      within = kOther;
    } else if (e.Name == "timeout") {
      lock.Timeout = Trim(e.Text);
      within = kOther;
    } else if (e.Name == "owner" || e.Name == "locktype") {
      within = kOther;
    }
  }
  return locks;
}

TLockListing ReadLockListing(std::string_view body) {
  TLockListing listing;
  const TMultistatus read = StreamMultistatus(body, [&listing](TDavResponse&& response) {
    TLockListing::TEntry& entry = listing.Entries.emplace_back();
    // Of several hrefs the last one names the entry; with none, Href stays empty.
    if (!response.Hrefs.empty()) entry.Href = response.Hrefs.back();
    entry.Collection = IsCollection(response);
    if (const TDavProperty* p = FoundLockDiscovery(response)) {
      entry.Listed = true;
      entry.Locks = ActiveLocks(*p);
    }
    return true;
  });
  // Entries gathered before the error stay in the listing, so an entry list that is not empty does
  // not mean the body was read whole.
  if (!read.Error.empty())
    listing.Problem = read.Error;
  else if (!read.IsMultistatus())
    listing.Problem = "its root element is no DAV:multistatus";
  return listing;
}

TLockAnswer ReadLockAnswer(std::string_view body) {
  TLockAnswer answer;
  // The one reader reads multistatus bodies: the answer's DAV:prop is read
  // as the property list of a response of one made around it, after its
  // XML declaration, which may stand only at the very start.
  std::string_view rest = body;
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r' || rest.front() == '\n'))
    rest.remove_prefix(1);
  if (rest.starts_with("<?xml")) {
    const std::size_t end = rest.find("?>");
    // A declaration that is never closed uses up the whole rest, and the answer is then reported
    // as having no body.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
  }
  if (Trim(rest).empty()) {
    answer.Problem = "the answer has no body";
    return answer;
  }
  const std::string made = "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/</D:href><D:propstat>" +
                           std::string(rest) +
                           "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>";
  bool found = false;
  const TMultistatus read = StreamMultistatus(made, [&](TDavResponse&& response) {
    for (const TDavPropstat& propstat : response.Propstats) {
      for (const TDavProperty& p : propstat.Properties) {
        if (p.Namespace != kDavNs || p.Name != "lockdiscovery") continue;
        found = true;
        // This assigns rather than appends: if several lockdiscovery properties come, the last
        // one's locks stand.
        answer.Locks = ActiveLocks(p);
      }
    }
    return true;
  });
  if (!read.Error.empty())
    answer.Problem = "its body cannot be read: " + read.Error;
  else if (!found)
    answer.Problem = "its body holds no DAV:prop with DAV:lockdiscovery";
  return answer;
}

// The scope is put in unescaped as an element name, so the caller must pass one of the two known
// words.
std::string LockInfoBody(std::string_view scope) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:" +
         std::string(scope) +
         "/></D:lockscope><D:locktype><D:write/></D:locktype><D:owner>Halvorn server check</D:owner></D:lockinfo>\r\n";
}

bool SendableToken(std::string_view token) {
  // all_of is true for an empty range, hence the separate test for an empty token.
  return !token.empty() && std::ranges::all_of(token, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7f && c != '<' && c != '>';
  });
}

std::string CodedUrlToken(std::string_view value) {
  const std::string v = Trim(value);
  // Three characters are the least that hold a token: "<a>" gives "a", while "<>" gives an empty
  // string.
  if (v.size() < 3 || v.front() != '<' || v.back() != '>') return {};
  std::string token = v.substr(1, v.size() - 2);
  return SendableToken(token) ? token : std::string();
}

}  // namespace halvorn::checks
