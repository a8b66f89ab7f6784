// The cleanup's first step: every lock the run took is released before the
// scratch collection is deleted, those whose LOCK answer never came found
// by lock discovery.
#include "servercheck/check_run.h"
#include "servercheck/locks.h"

namespace halvorn::checks {

namespace {

// Collections listed one by one when the server refuses Depth: infinity.
constexpr std::size_t kLockWalkLimit = 32;

std::string AnswerWords(const TFetch& f) {
  if (!f.Refused.empty()) return "was not sent: " + f.Refused;
  return f.Answer.Answered ? "answers " + Code(f.Status()) : "got no answer";
}

}  // namespace

std::vector<std::string> TCheckRun::ReleaseLocks() {
  // Once a request of the cleanup gets no answer the server has most
  // likely stopped answering: the rest would each wait the whole time-out.
  bool silent = false;
  std::map<std::string, std::string> left;  // words by token
  const auto words = [&left] {
    std::vector<std::string> all;
    for (const auto& [token, text] : left) all.push_back(text);
    return all;
  };
  const auto release = [&](const std::string& url, const std::string& token) {
    if (silent) {
      left[token] = "the lock on " + url + " could not be released: the server stopped answering";
      return false;
    }
    const TFetch& u = Send("UNLOCK", url, {"Lock-Token: <" + token + ">"}, {}, {}, true);
    silent = u.Refused.empty() && !u.Answer.Answered;
    if (Success(u.Status()))
      left.erase(token);
    else
      left[token] = "the lock on " + url + " could not be released: UNLOCK " + AnswerWords(u);
    return Success(u.Status());
  };
  for (THeldLock& lock : locks_)
    if (!lock.Released) lock.Released = release(lock.Url, lock.Token);
  if (silent) return words();

  // Where each lock listed in the scratch tree is rooted: its lockroot, or
  // the shallowest resource that lists it.
  std::map<std::string, std::string> roots;  // by token
  const auto take = [&](const TLockListing& listing, const std::string& base, std::deque<std::string>* collections) {
    for (const TLockListing::TEntry& entry : listing.Entries) {
      const std::string member = ResolveHref(base, entry.Href);
      if (collections != nullptr && entry.Collection && !SameResource(member, base))
        collections->push_back(member.ends_with('/') ? member : member + "/");
      for (const TActiveLock& lock : entry.Locks) {
        // A token that cannot go into a header is left alone: sent, it
        // would add a line of the server's making to the request.
        if (!SendableToken(lock.Token)) continue;
        const std::string root = lock.Root.empty() ? member : ResolveHref(member, lock.Root);
        std::string& known = roots[lock.Token];
        if (known.empty() || PathKey(root).size() < PathKey(known).size()) known = root;
      }
    }
  };
  const std::string body = PropfindBody("<D:prop><D:resourcetype/><D:lockdiscovery/></D:prop>");
  bool whole = false;  // every resource of the tree was listed
  const TFetch& deep = Send("PROPFIND", scratch_, {"Depth: infinity"}, body, kXmlType, true);
  if (const TLockListing listing = ReadLockListing(deep.Answer.Body); deep.Status() == 207 && listing.Problem.empty()) {
    take(listing, scratch_, nullptr);
    whole = true;
  } else if (deep.Answer.Answered) {
    std::deque<std::string> collections{scratch_};
    whole = true;
    for (std::size_t listed = 0; !collections.empty(); ++listed) {
      const std::string url = collections.front();
      collections.pop_front();
      const TFetch& f = Send("PROPFIND", url, {"Depth: 1"}, body, kXmlType, true);
      const TLockListing one = ReadLockListing(f.Answer.Body);
      if (listed == kLockWalkLimit || f.Status() != 207 || !one.Problem.empty()) {
        whole = false;
        break;
      }
      take(one, url, &collections);
    }
  }

  for (const auto& [token, root] : roots) {
    const bool held = std::ranges::any_of(locks_, [&](const THeldLock& l) { return l.Token == token; });
    // The run never locks the scratch collection itself: a lock rooted
    // there or above is someone else's, whatever it covers.
    if (!held && (!root.starts_with(scratch_) || SameResource(root, scratch_))) continue;
    release(root, token);
  }
  // A lock the listing no longer shows is gone, whatever its UNLOCK said.
  if (whole) std::erase_if(left, [&](const auto& entry) { return !roots.contains(entry.first); });
  return words();
}

}  // namespace halvorn::checks
