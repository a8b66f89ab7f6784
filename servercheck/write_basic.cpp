// The basic writes: collections made and refused, bodies PUT and read back
// byte for byte, resources and collections deleted, a method no server has,
// all inside the scratch collection.
#include "servercheck/check_run.h"
#include "servercheck/write_groups.h"

namespace halvorn::checks {

namespace {

// The bodies PUT and read back: a text with CR LF, and bytes no text has.
constexpr std::string_view kTextBody = "Halvorn write check\r\nline two, then LF only\nend";
// An array of chars has no terminator added and holds NULs of its own, so its length must come
// from sizeof (12), never from a search for the first NUL.
constexpr char kBinaryChars[] = {'\0', '\r', '\n', '\x01', '\xff', '\0', '\x7f', '\r', '\n', '\x80', 'B', '\0'};
constexpr std::size_t kLargeSize = 1 << 20;
// A name with a blank and a character outside ASCII, and its target.
constexpr std::string_view kOddName = "halvorn name \xc3\xa9.txt";
// The percent-encoded UTF-8 form of kOddName. The two must change together: this one goes into the
// request URL, the other is compared with the decoded listing.
constexpr std::string_view kOddTarget = "halvorn%20name%20%C3%A9.txt";
// A body MKCOL has no use for, in a type no server knows.
constexpr std::string_view kUnknownBody = "no server knows what to make of this body";
constexpr std::string_view kUnknownType = "application/x-halvorn-check-unknown";
constexpr std::string_view kUnknownMethod = "HALVORN-CHECK";

// Bytes that repeat only every 1 KiB: a part lost or sent twice shows.
std::string LargeBody() {
  std::string body(kLargeSize, '\0');
  // 31 is odd, so the low byte runs through all 256 values before repeating, and the added block
  // number shifts each 1 KiB by one: byte 0 is 0, byte 1024 is 1. Neighbouring blocks therefore
  // differ, and a swapped or dropped one changes the comparison.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 31 + (i >> 10)) & 0xff);
  return body;
}

// PUT of a new resource, then GET: the same bytes back.
TVerdict RoundTripVerdict(TCheckRun& run, const TFetch& put, const TFetch& get, std::string_view body) {
  // The PUT is judged before the GET, so that a refused PUT is reported as such and not as a
  // missing body. Both requests have been sent by the time this runs; it only reads their answers.
  constexpr const char* kRule = "RFC 9110 sections 9.3.1 and 9.3.4, RFC 4918 section 9.7";
  if (std::optional<TVerdict> p = run.AnswerProblem(put)) return *p;
  if (!Success(put.Status()))
    return Fail("PUT of a new resource answers " + Code(put.Status()) + ": expected 201 Created", kRule);
  if (std::optional<TVerdict> p = run.AnswerProblem(get)) return *p;
  if (get.Status() != 200)
    return Fail("GET after the PUT answers " + Code(get.Status()) + ": expected 200 with the body", kRule);
  if (get.Answer.Body != body) {
    const std::string& back = get.Answer.Body;
    // Counts from 0 and stops at the end of the shorter body, so for a truncated answer it equals
    // the length that came back: "ab" for "abc" gives 2.
    std::size_t at = 0;
    while (at < back.size() && at < body.size() && back[at] == body[at]) ++at;
    return Fail("GET gives back " + std::to_string(back.size()) + " bytes for the " + std::to_string(body.size()) +
                    " PUT, first differing at byte " + std::to_string(at) + ": expected them byte for byte",
                kRule);
  }
  const std::string same = "GET gives back the " + std::to_string(body.size()) + " bytes PUT, byte for byte";
  // Another success status, such as 204, only warns, and only once the bytes are known to match;
  // lost or changed data has already failed above.
  if (put.Status() != 201)
    return Warn("PUT of a new resource answers " + Code(put.Status()) + ": expected 201 Created; " + same, kRule);
  return Ok("PUT answers 201 and " + same, kRule);
}

// A DELETE, then a GET of what it removed: gone.
TVerdict DeleteVerdict(TCheckRun& run, const TFetch& del, std::span<const TFetch* const> after, std::string_view what) {
  // after holds the fetches sent once the DELETE was answered, in the order the verdict names
  // them. Each must answer 404 or 410; the first that does not decides the verdict, and an empty
  // span would pass on the DELETE's status alone.
  constexpr const char* kRule = "RFC 4918 section 9.6";
  if (std::optional<TVerdict> p = run.AnswerProblem(del)) return *p;
  const std::string came = "DELETE of " + std::string(what) + " answers " + Code(del.Status());
  if (!Success(del.Status())) return Fail(came + ": expected 204 No Content", kRule);
  std::string then;
  for (const TFetch* f : after) {
    if (std::optional<TVerdict> p = run.AnswerProblem(*f)) return *p;
    if (f->Status() != 404 && f->Status() != 410)
      return Fail(came + " but " + f->Question + " then answers " + Code(f->Status()) + ": expected 404 Not Found",
                  kRule);
    // The first follow-up is joined with " and ", later ones with a comma, so the text reads as
    // one sentence after came.
    then += (then.empty() ? " and " : ", ") + f->Question + " then answers " + Code(f->Status());
  }
  return Ok(came + then, kRule);
}

}  // namespace

// Sends the basic writes in order and reports each id. Later steps lean on earlier ones: a step
// whose resource was never made is reported as not applicable instead of failed, so one refusal
// does not show up as several.
void BasicWriteChecks(TCheckRun& run) {
  if (!run.ReadyToWrite("basic")) return;
  // Names are appended to this directly, so it has to end in a slash.
  const std::string& scratch = run.Scratch();
  const std::string collection = scratch + "collection/";
  // The answer is read again after further requests have been sent, here and throughout the
  // function, so the code relies on Send keeping earlier fetches at their addresses.
  const TFetch& mkcol = run.Send("MKCOL", collection);
  run.Report("webdav.basic.mkcol", collection,
             run.StatusVerdict(mkcol, 201, "MKCOL of a new collection", "RFC 4918 section 9.3"), {&mkcol});
  // A second MKCOL can only show the "already exists" answer if the first one made the collection.
  if (Success(mkcol.Status())) {
    const TFetch& again = run.Send("MKCOL", collection);
    run.Report("webdav.basic.mkcol-again", collection,
               run.StatusVerdict(again, 405, "MKCOL of a collection that exists", "RFC 4918 section 9.3.1"),
               {&mkcol, &again});
  } else {
    run.Report("webdav.basic.mkcol-again", collection, NotApplicable("MKCOL made no collection (webdav.basic.mkcol)"),
               {&mkcol});
  }
  // A fresh name with an existing parent, so neither a 405 nor a 409 is due and the body is the
  // one thing left to refuse.
  const std::string withBody = scratch + "with-body/";
  const TFetch& mkcolBody = run.Send("MKCOL", withBody, {}, std::string(kUnknownBody), kUnknownType);
  run.Report("webdav.basic.mkcol-body", withBody,
             run.StatusVerdict(mkcolBody, 415, "MKCOL with a body of type " + std::string(kUnknownType),
                               "RFC 4918 sections 9.3 and 9.3.1"),
             {&mkcolBody});
  // The parent is never created by this function, which makes 409 the expected answer here and for
  // the PUT further down.
  const std::string orphan = scratch + std::string(kAbsentName) + "/collection/";
  const TFetch& mkcolOrphan = run.Send("MKCOL", orphan);
  run.Report("webdav.basic.mkcol-no-parent", orphan,
             run.StatusVerdict(mkcolOrphan, 409, "MKCOL in a collection that does not exist", "RFC 4918 section 9.3.1"),
             {&mkcolOrphan});

  // PUT, then GET of the same URL, reported under one id. It returns the PUT's fetch, not the
  // GET's, because the DELETE step needs to know whether there is a resource to remove.
  const auto roundTrip = [&run](std::string_view id, const std::string& url, const std::string& bytes,
                                std::string_view type) -> const TFetch& {
    const TFetch& put = run.Send("PUT", url, {}, bytes, type);
    const TFetch& get = run.Send("GET", url);
    run.Report(id, url, RoundTripVerdict(run, put, get, bytes), {&put, &get});
    return put;
  };
  const std::string text = scratch + "text.txt";
  const TFetch& putText =
      roundTrip("webdav.basic.put-get-text", text, std::string(kTextBody), "text/plain; charset=utf-8");
  // The explicit length keeps the bytes from the first NUL on; built from the pointer alone, the
  // string would be empty.
  roundTrip("webdav.basic.put-get-binary", scratch + "binary.bin", std::string(kBinaryChars, sizeof kBinaryChars),
            "application/octet-stream");
  // An empty body must come back as 200 with 0 bytes; a 204 to the GET fails this check.
  roundTrip("webdav.basic.put-get-empty", scratch + "empty.txt", {}, "text/plain");
  roundTrip("webdav.basic.put-get-large", scratch + "large.bin", LargeBody(), "application/octet-stream");

  // The odd name: its bytes back, and the listing names it as it was written.
  const std::string odd = scratch + std::string(kOddTarget);
  const TFetch& putOdd = run.Send("PUT", odd, {}, std::string(kTextBody), "text/plain; charset=utf-8");
  const TFetch& getOdd = run.Send("GET", odd);
  // Held back instead of reported at once, since the listing below can still change it.
  TVerdict oddVerdict = RoundTripVerdict(run, putOdd, getOdd, kTextBody);
  const TFetch& listing =
      run.Send("PROPFIND", scratch, {"Depth: 1"}, PropfindBody("<D:prop><D:resourcetype/></D:prop>"),
               "application/xml; charset=utf-8");
  // A failed round trip is left as it stands, because a file that was not stored cannot be
  // expected in the listing. Otherwise a listing problem or a missing name replaces the verdict,
  // and a good listing adds to its text while keeping its level, so a warning about the PUT's
  // status survives.
  if (oddVerdict.Level != TVerdictLevel::Failure) {
    // Hrefs may be absolute or relative and may spell their escapes differently, so each is
    // resolved against the collection and compared as a decoded path, not as text.
    const bool named = std::ranges::any_of(listing.Listing.Responses, [&](const TPropfindResponse& r) {
      return PathKey(ResolveHref(scratch, r.Href)) == PathKey(scratch) + "/" + std::string(kOddName);
    });
    if (std::optional<TVerdict> p = run.ListingProblem(listing, "RFC 4918 section 9.1"))
      oddVerdict = *p;
    else if (!named)
      oddVerdict = Fail(listing.Question + " lists no member named \"" + std::string(kOddName) +
                            "\" once its hrefs are decoded: expected the name the PUT gave",
                        "RFC 3986 section 2.1, RFC 4918 section 8.3");
    else
      oddVerdict = {oddVerdict.Level,
                    oddVerdict.Text + ", and the listing names it \"" + std::string(kOddName) + "\"",
                    "RFC 9110 sections 9.3.1 and 9.3.4, RFC 3986 section 2.1",
                    {}};
  }
  run.Report("webdav.basic.put-get-name", odd, std::move(oddVerdict), {&putOdd, &getOdd, &listing});
  const std::string orphanFile = scratch + std::string(kAbsentName) + "/file.txt";
  const TFetch& putOrphan = run.Send("PUT", orphanFile, {}, std::string(kTextBody), "text/plain; charset=utf-8");
  run.Report("webdav.basic.put-no-parent", orphanFile,
             run.StatusVerdict(putOrphan, 409, "PUT in a collection that does not exist", "RFC 4918 section 9.7.1"),
             {&putOrphan});

  // Uses the text file from the first round trip. Only the PUT's status counts, so the deletion is
  // still tested when the bytes came back changed.
  if (Success(putText.Status())) {
    const TFetch& del = run.Send("DELETE", text);
    const TFetch& gone = run.Send("GET", text);
    // The GET goes out after the DELETE; sent earlier, it would prove nothing about the removal.
    const TFetch* after[] = {&gone};
    run.Report("webdav.basic.delete", text, DeleteVerdict(run, del, after, "a resource"), {&del, &gone});
  } else {
    run.Report("webdav.basic.delete", text, NotApplicable("PUT made no resource to delete (webdav.basic.put-get-text)"),
               {&putText});
  }
  const std::string doomed = scratch + "doomed/";
  const TFetch& makeDoomed = run.Send("MKCOL", doomed);
  const TFetch& putMember = run.Send("PUT", doomed + "member.txt", {}, std::string(kTextBody), "text/plain");
  // Both are needed: without the member, the check would not show that deleting a collection takes
  // its contents along.
  if (Success(makeDoomed.Status()) && Success(putMember.Status())) {
    const TFetch& del = run.Send("DELETE", doomed);
    const TFetch& member = run.Send("GET", doomed + "member.txt");
    // Depth 0 asks about the collection alone. Any answer but 404 or 410, a 207 included, means it
    // is still there.
    const TFetch& itself =
        run.Send("PROPFIND", doomed, {"Depth: 0"}, PropfindBody("<D:prop><D:resourcetype/></D:prop>"),
                 "application/xml; charset=utf-8");
    const TFetch* after[] = {&member, &itself};
    run.Report("webdav.basic.delete-collection", doomed, DeleteVerdict(run, del, after, "a collection with a member"),
               {&makeDoomed, &putMember, &del, &member, &itself});
  } else {
    run.Report("webdav.basic.delete-collection", doomed,
               NotApplicable("MKCOL and PUT made no collection with a member to delete"), {&makeDoomed, &putMember});
  }
  // The same name served above as the missing parent; nothing is PUT or made at this URL itself.
  const std::string absent = scratch + std::string(kAbsentName);
  const TFetch& missing = run.Send("DELETE", absent);
  run.Report("webdav.basic.delete-missing", absent,
             run.StatusVerdict(missing, 404, "DELETE of a name that does not exist", "RFC 4918 section 9.6"),
             {&missing});
  // The fragment is the client's own: the request names the resource
  // without it (the request line never carries a "#"), and that resource goes.
  const std::string fragmentFile = scratch + "fragment.txt";
  const std::string withFragment = fragmentFile + "#part";
  const TFetch& putFragment = run.Send("PUT", fragmentFile, {}, std::string(kTextBody), "text/plain");
  if (Success(putFragment.Status())) {
    // Cuts "fragment.txt#part" back to "fragment.txt", the URL the PUT used. The report keeps the
    // full form, so that it shows what a client was given.
    const TFetch& del = run.Send("DELETE", withFragment.substr(0, withFragment.find('#')));
    const TFetch& gone = run.Send("GET", fragmentFile);
    const TFetch* after[] = {&gone};
    TVerdict v = DeleteVerdict(run, del, after, withFragment + ", sent without its fragment,");
    // DeleteVerdict sets the rule for plain deletions; here the section on the request target
    // applies too.
    v.Rule = "RFC 9110 section 7.1, RFC 4918 section 9.6";
    run.Report("webdav.basic.delete-fragment", withFragment, std::move(v), {&putFragment, &del, &gone});
  } else {
    run.Report("webdav.basic.delete-fragment", withFragment, NotApplicable("PUT made no resource to delete"),
               {&putFragment});
  }

  const TFetch& unknown = run.Send(std::string(kUnknownMethod), scratch);
  // The order of the branches matters: a 405 without Allow has to be caught before the plain 405
  // branch, which dereferences the header without testing it again.
  TVerdict v;
  constexpr const char* kMethodRule = "RFC 9110 sections 9.1, 15.5.6 and 15.6.2";
  const std::string came = std::string(kUnknownMethod) + ", a method no server has, answers " + Code(unknown.Status());
  if (std::optional<TVerdict> p = run.AnswerProblem(unknown))
    v = *p;
  else if (unknown.Status() == 501)
    v = Ok(came, kMethodRule);
  else if (unknown.Status() == 405 && !unknown.Header("Allow").has_value())
    v = Fail(came + " without an Allow header: expected one with the methods the resource takes", kMethodRule);
  else if (unknown.Status() == 405)
    v = Ok(came + " with Allow: " + *unknown.Header("Allow"), kMethodRule);
  else
    v = Fail(came + ": expected 501 Not Implemented (or 405 Method Not Allowed)", kMethodRule);
  run.Report("webdav.basic.unknown-method", scratch, std::move(v), {&unknown});
}

}  // namespace halvorn::checks
