#pragma once
// What the address book and calendar writes share: the collection they
// write in (one made for the run under the home set, or one the user named),
// the PUT of a resource of the run's own, the collection's change counters
// read after each write, and sync-collection asked on the way.
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "servercheck/check_run.h"
#include "servercheck/dav_collections.h"

namespace halvorn::checks {

// Where one group writes.
struct TDavScratch {
  std::string Url;     // with its final "/"; empty when the group cannot write
  bool Named = false;  // the user's collection: only resources claimed one by one
  // The verdict of the collection check; when Url is empty, the reason the
  // other checks of the group are n/a.
  TVerdict Made;
  std::string Why;  // when Url is empty: the other checks' n/a reason
  std::vector<const TFetch*> Fetches;
  std::vector<std::string> Components;    // of a calendar, as it lists them; empty: every one
  bool SyncOffered = false;               // its supported-report-set names sync-collection
  std::vector<std::string> CardVersions;  // of an address book, its vCard versions; empty: not said
};

// The kind's words and the names the run writes with.
struct TDavKind {
  TCollectionKind Kind;
  std::string_view Prefix;    // "carddav.write."
  std::string_view Method;    // "MKCOL" or "MKCALENDAR"
  std::string_view Ns;        // of the resourcetype element
  std::string_view Type;      // "addressbook" or "calendar"
  std::string_view Rule;      // of making one
  std::string_view Suffix;    // of the resources' names: ".vcf"
  std::string_view DataType;  // "text/vcard; charset=utf-8"
};
extern const TDavKind kAddressBookKind;
extern const TDavKind kCalendarKind;

// Makes the group's collection under the first home set, or falls back to
// the collection the user named for the kind; reports every id n/a when
// writes were not asked for or nowhere to write is found.
TDavScratch PrepareDavScratch(TCheckRun& run, const TDavKind& kind, const TDavCollections& found,
                              std::span<const std::string_view> ids);

// PUT of a resource the run names, claimed first in the user's collection,
// and noted as made (with its ETag) when the server took it.
const TFetch& PutResource(TCheckRun& run, const TDavScratch& scratch, const TDavKind& kind, const std::string& url,
                          const std::string& body, TLineList lines);

// The ETag of a PUT's answer; none when it gave none.
std::string AnswerEtag(const TFetch& put);

// The verdict on a PUT with If-None-Match: * of a new resource: 201, and an
// ETag in the answer or a GET that follows (then is the GET).
TVerdict PutNewVerdict(TCheckRun& run, const TFetch& put, const TFetch* get, std::string_view what);

// The verdict on a conditional PUT that must be refused with 412.
TVerdict PreconditionVerdict(TCheckRun& run, const TFetch& put, std::string_view what, std::string rule);

// DELETE of a resource the run made with If-Match on its ETag (read with
// PROPFIND when none is known), then GET of it: the verdict and both
// exchanges. In the user's collection (named), never without If-Match.
struct TDeleted {
  const TFetch* Delete = nullptr;
  const TFetch* Get = nullptr;
  TVerdict Verdict;
};
TDeleted DeleteResource(TCheckRun& run, const std::string& url, const std::string& etag, bool named);

// getctag as the collection gives it now; empty when it gives none.
struct TCounter {
  std::string Value;
  const TFetch* Fetch = nullptr;
};
// getctag read after each write taken, and the write named.
struct TCounters {
  std::vector<TCounter> Ctags;
  std::vector<std::string> Writes;
};
TCounter ReadCtag(TCheckRun& run, const std::string& collection);
// getctag before the writes, then after each one (named in writes).
TVerdict CtagVerdict(const std::vector<TCounter>& ctags, const std::vector<std::string>& writes);

// One sync-collection REPORT and what it lists.
struct TSync {
  const TFetch* Fetch = nullptr;
  std::string Token;                  // the new one; empty when none
  std::map<std::string, int> Listed;  // resolved href: its status (200, or 404 when gone)
  std::optional<TVerdict> Problem;    // the answer is no readable 207
  bool Lists(const std::string& url, int status) const;
};
TSync SyncCollection(TCheckRun& run, const std::string& collection, const std::string& token);
// The first sync, then one after a PUT of put, then one after its DELETE.
// A collection whose supported-report-set names no sync-collection and
// refuses the REPORT is n/a.
TVerdict SyncVerdict(bool offered, const TSync& first, const TSync& afterPut, const TSync& afterDelete,
                     const std::string& put);

// The DELETE of the resource made (put), the getctag after it, and the
// sync-collection with the token of afterPut that must list it gone:
// reports the delete and the sync checks.
void DeleteAndSync(TCheckRun& run, const TDavScratch& scratch, std::string_view deleteId, std::string_view syncId,
                   const std::string& url, const std::string& etag, const TFetch* put, const TSync& first,
                   const TSync& afterPut, TCounters& counters, std::string_view what);

// A REPORT Depth: 1 on the collection: the resolved hrefs it lists with a
// 2xx status, or why the answer is no readable 207.
struct TListed {
  const TFetch* Fetch = nullptr;
  std::vector<std::string> Hrefs;
  std::map<std::string, std::string> Data;  // href: the text of the data property asked for
  std::optional<TVerdict> Problem;
  bool Lists(const std::string& url) const;
};
TListed Report(TCheckRun& run, const std::string& collection, const std::string& body, std::string_view dataName);

// Every result of the ids reported with one verdict.
void ReportAll(TCheckRun& run, std::span<const std::string_view> ids, const std::string& target,
               const TVerdict& verdict, const std::vector<const TFetch*>& fetches);

// The last part of a URL's path, for the words.
std::string LastSegment(std::string_view url);

}  // namespace halvorn::checks
