// The conditional writes: PUT guarded by If-None-Match and If-Match, and the
// entity tag that must change with the body, inside the scratch collection.
#include "servercheck/check_run.h"
#include "servercheck/write_groups.h"

namespace halvorn::checks {

namespace {

// The two bodies are of one length: an ETag made of the size and the
// second alone stays the same, as it must not.
constexpr std::string_view kFirst = "the first body, PUT If-None-Match:\n";
// Differs from kFirst, so the GET that follows shows whether the refused PUT was written after
// all.
constexpr std::string_view kRefused = "a body If-None-Match must keep out\n";
// 35 bytes with its line feed, as kFirst is; an edit to one of them must keep the two lengths
// equal.
constexpr std::string_view kSecond = "the second body, PUT with If-Match\n";
// Must differ from kSecond, the body expected to survive the stale PUT.
constexpr std::string_view kStale = "a body a stale If-Match must keep out\n";
constexpr const char* kNoneMatchRule = "RFC 9110 sections 13.1.2 and 15.5.13";
constexpr const char* kMatchRule = "RFC 9110 sections 13.1.1 and 15.5.13";

// A PUT a condition must refuse: 412, and the body GET gives back still the
// one before.
TVerdict KeptOut(TCheckRun& run, const TFetch& put, const TFetch& get, std::string_view what, std::string_view kept,
                 std::string rule) {
  if (std::optional<TVerdict> p = run.AnswerProblem(put)) return *p;
  const std::string came = std::string(what) + " answers " + Code(put.Status());
  // Only 412 will do: a 409 or 403 also keeps the body out, but does not say that the condition
  // failed.
  if (put.Status() != 412) return Fail(came + ": expected 412 Precondition Failed", std::move(rule));
  // The status alone is not enough, since a server could answer 412 and still store the body. The
  // GET must therefore have been sent after the PUT and before another write.
  if (get.Status() != 200 || get.Answer.Body != kept)
    return Fail(came + ", but GET then answers " + Code(get.Status()) + " with " +
                    std::to_string(get.Answer.Body.size()) + " bytes: expected the body before, unchanged",
                std::move(rule));
  return Ok(came + " and the body stays as it was", std::move(rule));
}

}  // namespace

void ConditionalChecks(TCheckRun& run) {
  if (!run.ReadyToWrite("conditional")) return;
  // Turns "if-match-stale" into "webdav.conditional.if-match-stale".
  const auto id = [](std::string_view name) { return "webdav.conditional." + std::string(name); };
  const std::string url = run.Scratch() + "conditional.txt";

  const TFetch& create = run.Send("PUT", url, {"If-None-Match: *"}, std::string(kFirst), kTextType);
  TVerdict made = run.StatusVerdict(create, 201, "PUT with If-None-Match: * of a new name", kNoneMatchRule);
  // A 200 or 204 in place of 201 still made the resource, so it is lowered to a warning and the
  // later steps go on.
  if (made.Level == TVerdictLevel::Failure && Success(create.Status())) made.Level = TVerdictLevel::Warning;
  if (create.Status() == 412)
    made.Text += ": the condition holds when no representation exists, so the PUT must go through";
  run.Report(id("if-none-match-new"), url, std::move(made), {&create});
  // Without the resource the later conditions have nothing to act on; the four remaining ids are
  // still reported, each as not applicable.
  if (!Success(create.Status())) {
    for (const std::string_view name : {"if-none-match-existing", "if-match-current", "etag-changes", "if-match-stale"})
      run.Report(id(name), url, NotApplicable("the PUT made no resource (webdav.conditional.if-none-match-new)"),
                 {&create});
    return;
  }

  const TFetch& again = run.Send("PUT", url, {"If-None-Match: *"}, std::string(kRefused), kTextType);
  // This GET serves twice: it shows that the first body survived, and it supplies the ETag and
  // body for the steps below. It must come before the next PUT.
  const TFetch& afterAgain = run.Send("GET", url);
  run.Report(
      id("if-none-match-existing"), url,
      KeptOut(run, again, afterAgain, "PUT with If-None-Match: * of a resource that exists", kFirst, kNoneMatchRule),
      {&again, &afterAgain});

  // The ETag before and after the body changes, from GET each time: what
  // a client that edits the resource compares.
  const std::string before = afterAgain.Header("ETag").value_or("");
  const std::string bodyBefore = afterAgain.Answer.Body;
  // A quoted tag such as "abc" counts as strong, W/"abc" does not.
  const bool strong = IsEntityTag(before) && !before.starts_with("W/");
  // Sent even when there is no usable ETag. In that case the if-match-current check is not
  // applicable, and the answer only decides whether the plain PUT below is needed.
  const TFetch& match =
      run.Send("PUT", url, {"If-Match: " + (before.empty() ? "\"\"" : before)}, std::string(kSecond), kTextType);
  const TFetch* changed = &match;
  // When If-Match is refused, as it should be for a weak tag, an unconditional PUT writes the
  // second body instead, so the ETag change can still be judged. From here `changed` is the PUT
  // that counts.
  if (!Success(match.Status())) changed = &run.Send("PUT", url, {}, std::string(kSecond), kTextType);
  const TFetch& afterMatch = run.Send("GET", url);
  if (before.empty()) {
    run.Report(id("if-match-current"), url, NotApplicable("GET gives no ETag to match"), {&afterAgain});
  } else if (!strong) {
    run.Report(id("if-match-current"), url,
               NotApplicable("GET gives the ETag " + before +
                             ", which is weak or malformed: If-Match compares strongly and cannot match it"),
               {&afterAgain});
  } else {
    // Starts as the failure for a status outside 2xx and is replaced when another case fits. The
    // body is looked at only if this PUT succeeded, since otherwise the second body may have come
    // from the plain PUT.
    TVerdict v =
        Fail("PUT with If-Match: the current ETag answers " + Code(match.Status()) + ": expected 2xx", kMatchRule);
    if (std::optional<TVerdict> p = run.AnswerProblem(match))
      v = *p;
    else if (Success(match.Status()) && afterMatch.Answer.Body != kSecond)
      v = Fail("PUT with If-Match: the current ETag answers " + Code(match.Status()) +
                   ", but GET then gives other bytes than those PUT",
               kMatchRule);
    else if (Success(match.Status()))
      v = Ok("PUT with If-Match: the current ETag answers " + Code(match.Status()) + " and GET gives the new body",
             kMatchRule);
    run.Report(id("if-match-current"), url, std::move(v), {&afterAgain, &match, &afterMatch});
  }

  const std::string after = afterMatch.Header("ETag").value_or("");
  TVerdict changes;
  // The tags are compared only once the second body is known to be in place and both GETs gave an
  // ETag; until then equal tags would prove nothing.
  if (std::optional<TVerdict> p = run.AnswerProblem(*changed))
    changes = *p;
  else if (!Success(changed->Status()) || afterMatch.Answer.Body != kSecond)
    changes = NotApplicable("no PUT changed the body: it answers " + Code(changed->Status()));
  else if (before.empty() || after.empty())
    changes =
        NotApplicable("GET gives no ETag " + std::string(before.empty() ? "before" : "after") + " the body changes");
  else if (before == after)
    changes = Fail("GET gives the ETag " + before + " before and after the body changed from " +
                       std::to_string(bodyBefore.size()) + " to " + std::to_string(kSecond.size()) +
                       " bytes: expected a new one",
                   "RFC 9110 section 8.8.3");
  else
    changes = Ok("the ETag changes from " + before + " to " + after + " with the body", "RFC 9110 section 8.8.3");
  // Taken before the verdict is moved into the report on the next line.
  const bool changedTag = changes.Level == TVerdictLevel::Ok;
  run.Report(id("etag-changes"), url, std::move(changes), {&afterAgain, changed, &afterMatch});

  // If the tag did not change, the old one may still be current and a PUT with it could rightly
  // succeed.
  if (!changedTag) {
    run.Report(id("if-match-stale"), url, NotApplicable("no ETag went stale (webdav.conditional.etag-changes)"),
               {&afterMatch});
    return;
  }
  // The tag now belongs to the earlier body, so the server must answer 412 and keep the second
  // one.
  const TFetch& stale = run.Send("PUT", url, {"If-Match: " + before}, std::string(kStale), kTextType);
  const TFetch& afterStale = run.Send("GET", url);
  run.Report(id("if-match-stale"), url,
             KeptOut(run, stale, afterStale, "PUT with If-Match: the ETag before the change", kSecond, kMatchRule),
             {&stale, &afterStale});
}

}  // namespace halvorn::checks
