// The basic writes: collections made and refused, bodies PUT and read back
// byte for byte, resources deleted, all inside the scratch collection.
#include "servercheck/check_run.h"
#include "servercheck/write_groups.h"

namespace halvorn::checks {

namespace {

// The bodies PUT and read back: a text with CR LF, and bytes no text has.
constexpr std::string_view kTextBody = "Halvorn write check\r\nline two, then LF only\nend";
constexpr char kBinaryChars[] = {'\0', '\r', '\n', '\x01', '\xff', '\0', '\x7f', '\r', '\n', '\x80', 'B', '\0'};

// PUT of a new resource, then GET: the same bytes back.
TVerdict RoundTripVerdict(TCheckRun& run, const TFetch& put, const TFetch& get, std::string_view body) {
  constexpr const char* kRule = "RFC 9110 sections 9.3.1 and 9.3.4, RFC 4918 section 9.7";
  if (std::optional<TVerdict> p = run.AnswerProblem(put)) return *p;
  if (!Success(put.Status()))
    return Fail("PUT of a new resource answers " + Code(put.Status()) + ": expected 201 Created", kRule);
  if (std::optional<TVerdict> p = run.AnswerProblem(get)) return *p;
  if (get.Status() != 200)
    return Fail("GET after the PUT answers " + Code(get.Status()) + ": expected 200 with the body", kRule);
  if (get.Answer.Body != body) {
    const std::string& back = get.Answer.Body;
    std::size_t at = 0;
    while (at < back.size() && at < body.size() && back[at] == body[at]) ++at;
    return Fail("GET gives back " + std::to_string(back.size()) + " bytes for the " + std::to_string(body.size()) +
                    " PUT, first differing at byte " + std::to_string(at) + ": expected them byte for byte",
                kRule);
  }
  const std::string same = "GET gives back the " + std::to_string(body.size()) + " bytes PUT, byte for byte";
  if (put.Status() != 201)
    return Warn("PUT of a new resource answers " + Code(put.Status()) + ": expected 201 Created; " + same, kRule);
  return Ok("PUT answers 201 and " + same, kRule);
}

}  // namespace

void BasicWriteChecks(TCheckRun& run) {
  constexpr std::string_view kIds[] = {"webdav.basic.mkcol",        "webdav.basic.mkcol-again",
                                       "webdav.basic.put-get-text", "webdav.basic.put-get-binary",
                                       "webdav.basic.delete",       "webdav.basic.delete-missing"};
  if (!run.ReadyToWrite("basic")) return;
  const std::string collection = run.Scratch() + "collection/";
  const TFetch& mkcol = run.Send("MKCOL", collection);
  run.Report(kIds[0], collection, run.StatusVerdict(mkcol, 201, "MKCOL of a new collection", "RFC 4918 section 9.3"),
             {&mkcol});
  if (Success(mkcol.Status())) {
    const TFetch& again = run.Send("MKCOL", collection);
    run.Report(kIds[1], collection,
               run.StatusVerdict(again, 405, "MKCOL of a collection that exists", "RFC 4918 section 9.3.1"),
               {&mkcol, &again});
  } else {
    run.Report(kIds[1], collection, NotApplicable("MKCOL made no collection (webdav.basic.mkcol)"), {&mkcol});
  }

  const std::string text = run.Scratch() + "text.txt";
  const TFetch& putText = run.Send("PUT", text, {}, std::string(kTextBody), "text/plain; charset=utf-8");
  const TFetch& getText = run.Send("GET", text);
  run.Report(kIds[2], text, RoundTripVerdict(run, putText, getText, kTextBody), {&putText, &getText});
  const std::string binary = run.Scratch() + "binary.bin";
  const std::string bytes(kBinaryChars, sizeof kBinaryChars);
  const TFetch& putBinary = run.Send("PUT", binary, {}, bytes, "application/octet-stream");
  const TFetch& getBinary = run.Send("GET", binary);
  run.Report(kIds[3], binary, RoundTripVerdict(run, putBinary, getBinary, bytes), {&putBinary, &getBinary});

  if (Success(putText.Status())) {
    const TFetch& del = run.Send("DELETE", text);
    const TFetch& gone = run.Send("GET", text);
    TVerdict v;
    if (std::optional<TVerdict> p = run.AnswerProblem(del))
      v = *p;
    else if (!Success(del.Status()))
      v = Fail("DELETE of a resource answers " + Code(del.Status()) + ": expected 204 No Content",
               "RFC 4918 section 9.6");
    else
      v = gone.Status() == 404 || gone.Status() == 410
              ? Ok("DELETE answers " + Code(del.Status()) + " and GET then answers " + Code(gone.Status()),
                   "RFC 4918 section 9.6")
              : Fail("DELETE answers " + Code(del.Status()) + " but GET then answers " + Code(gone.Status()) +
                         ": expected 404 Not Found",
                     "RFC 4918 section 9.6");
    run.Report(kIds[4], text, v, {&del, &gone});
  } else {
    run.Report(kIds[4], text, NotApplicable("PUT made no resource to delete (webdav.basic.put-get-text)"), {&putText});
  }
  const std::string absent = run.Scratch() + std::string(kAbsentName);
  const TFetch& missing = run.Send("DELETE", absent);
  run.Report(kIds[5], absent,
             run.StatusVerdict(missing, 404, "DELETE of a name that does not exist", "RFC 4918 section 9.6"),
             {&missing});
}

}  // namespace halvorn::checks
