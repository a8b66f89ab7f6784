// COPY and MOVE inside the scratch collection: of a resource and of a
// collection, onto a name that is taken (with Overwrite T and F), into a
// collection that does not exist, at both depths, and with a dead property
// that must come along. Every Destination is an absolute URL the gate checks.
#include "servercheck/check_run.h"
#include "servercheck/write_groups.h"

namespace halvorn::checks {

namespace {

// Sends COPY and MOVE requests and, where the result must show, follows them with GET or PROPFIND,
// so that a verdict rests on what the server then holds and not on the status alone.
// CopyWriteChecks first makes one source and one tree, which the plain COPY checks share; the MOVE
// checks and the overwrite table make their own, because a MOVE uses up its source. A check lists
// what must be seen afterwards as TAfter entries, and MoveVerdict tests the status, then the
// entries in order through AfterProblem. If the set-up fails, the check is reported as not
// applicable.
constexpr std::string_view kSourceBody = "COPY source\r\nsecond line\n";
constexpr std::string_view kMemberBody = "member of the tree\n";
// Differs from kMemberBody, so a member copied to the wrong place shows in the bytes.
constexpr std::string_view kDeepBody = "one level further down\n";
// Must differ from kSourceBody: the overwrite checks tell "replaced" from "kept" by the body
// alone.
constexpr std::string_view kOldBody = "the body that was there before\n";

// COPY or MOVE onto a resource that exists: Overwrite: T replaces it (and
// MOVE removes the source), F leaves both as they were.
struct TOverwrite {
  const char* Id;
  const char* Method;
  bool Replace;  // Overwrite: T
  // The stem of two names: "copy-kept" gives the source copy-kept-source.txt and the target
  // copy-kept.txt. Each row needs its own stem, or it would meet what another row left behind.
  const char* Name;
  const char* Rule;
};
// The order counts: CopyWriteChecks runs the first two rows, the COPYs, and the last two, the
// MOVEs, at different points and picks them by position.
constexpr TOverwrite kOverwrites[] = {
    {"webdav.copy.overwrite-true", "COPY", true, "copy-existing", "RFC 4918 sections 9.8.4, 9.8.5 and 10.6"},
    {"webdav.copy.overwrite-false", "COPY", false, "copy-kept", "RFC 4918 sections 9.8.5 and 10.6"},
    {"webdav.copy.move-overwrite-true", "MOVE", true, "copy-move-existing", "RFC 4918 sections 9.9.3, 9.9.4 and 10.6"},
    {"webdav.copy.move-overwrite-false", "MOVE", false, "copy-move-kept", "RFC 4918 sections 9.9.4 and 10.6"},
};
// Goes into the PROPPATCH body unescaped and is compared exactly when read back, so it must hold
// no markup characters.
constexpr std::string_view kCarriedValue = "carried along by COPY";

// What an answer after the COPY or MOVE must show.
struct TAfter {
  // Bytes wants a 200 with exactly the given body, Gone wants 404 or 410, and Collection wants a
  // PROPFIND answer whose resourcetype holds DAV:collection.
  enum TKind { Bytes, Gone, Collection };
  // Must not be null: it is followed without a test.
  const TFetch* Fetch;
  TKind Kind;
  std::string_view Body = {};  // for Bytes: what the GET gives back
};

// Why the answer does not show what `after` wants; none when it does.
std::optional<TVerdict> AfterProblem(TCheckRun& run, const TAfter& after, std::string_view came, const char* rule) {
  const TFetch& f = *after.Fetch;
  if (std::optional<TVerdict> p = run.AnswerProblem(f)) return p;
  const std::string then = std::string(came) + " but " + f.Question + " then answers " + Code(f.Status());
  switch (after.Kind) {
    case TAfter::Bytes:
      // Both must hold: a 200 with other bytes fails, and so does another 2xx with the right ones.
      if (f.Status() != 200 || f.Answer.Body != after.Body)
        return Fail(then + " with " + std::to_string(f.Answer.Body.size()) + " bytes: expected 200 with the " +
                        std::to_string(after.Body.size()) + " bytes written",
                    rule);
      return std::nullopt;
    case TAfter::Gone:
      // 410 passes as well, though the message names only 404.
      if (f.Status() != 404 && f.Status() != 410) return Fail(then + ": expected 404 Not Found", rule);
      return std::nullopt;
    case TAfter::Collection: {
      // The URL is what follows the last space of the question: in "PROPFIND /a/" that space is at
      // index 8, so the text from 9 on is "/a/". Without a space rfind gives npos, adding 1 wraps
      // to 0, and the whole text is used.
      const TPropfindResponse* r = ResponseFor(f, f.Question.substr(f.Question.rfind(' ') + 1));
      // A missing response and a missing property both end as a null type, which the next test
      // fails.
      const TPropfindProperty* type = r == nullptr ? nullptr : r->Found(QName(kDavNs, "resourcetype"));
      if (type == nullptr || !type->Contains(QName(kDavNs, "collection")))
        return Fail(then + " without DAV:collection in its resourcetype: expected the collection copied", rule);
      return std::nullopt;
    }
  }
  // Reached only by a kind outside the three cases.
  return std::nullopt;
}

// The COPY or MOVE answered `expected` (for a 2xx, another 2xx is a
// warning: the work is done, the client is told otherwise) and the answers
// after it show the work done.
TVerdict MoveVerdict(TCheckRun& run, const TFetch& f, std::uint32_t expected, std::string_view what,
                     std::span<const TAfter> after, const char* rule) {
  if (std::optional<TVerdict> p = run.AnswerProblem(f)) return *p;
  const std::string came = std::string(what) + " answers " + Code(f.Status());
  const bool other = f.Status() != expected;
  // With 201 expected, a 204 goes on to the checks below while a 409 fails here. With 412
  // expected, a 2xx fails here too, because the request was carried out when it should have been
  // refused.
  if (other && !(Success(expected) && Success(f.Status()))) return Fail(came + ": expected " + Code(expected), rule);
  std::string then;
  for (const TAfter& a : after) {
    // The first entry that does not hold ends the check, so the order of the array decides which
    // problem is named. It also outranks the warning for a different 2xx.
    if (std::optional<TVerdict> p = AfterProblem(run, a, came, rule)) return *p;
    // Each entry that held adds a clause, the first after "; " and the others after ", ".
    then += (then.empty() ? "; " : ", ") + a.Fetch->Question + " then " +
            (a.Kind == TAfter::Bytes        ? "gives the " + std::to_string(a.Body.size()) + " bytes expected"
             : a.Kind == TAfter::Collection ? "shows a collection"
                                            : "answers " + Code(a.Fetch->Status()));
  }
  // Only now is the other 2xx a mere warning, as the answers have shown that the work was done.
  if (other) return Warn(came + ": expected " + Code(expected) + then, rule);
  return Ok(came + then, rule);
}

std::string Destination(const std::string& url) { return "Destination: " + url; }

}  // namespace

void CopyWriteChecks(TCheckRun& run) {
  if (!run.ReadyToWrite("copy")) return;
  const std::string& scratch = run.Scratch();
  // The return type is spelled out because a lambda's deduced type drops the reference: it would
  // return a copy, and the addresses taken of the results below would not compile.
  const auto put = [&run](const std::string& url, std::string_view body) -> const TFetch& {
    return run.Send("PUT", url, {}, std::string(body), "text/plain; charset=utf-8");
  };
  const auto get = [&run](const std::string& url) -> const TFetch& { return run.Send("GET", url); };
  // Asks for the resourcetype of the URL itself, which is what a Collection entry reads. It also
  // serves to show that a collection is gone.
  const auto listed = [&run](const std::string& url) -> const TFetch& {
    return run.Send("PROPFIND", url, {"Depth: 0"}, PropfindBody("<D:prop><D:resourcetype/></D:prop>"),
                    "application/xml; charset=utf-8");
  };

  // The source resource, and a tree two levels deep.
  const std::string source = scratch + "copy-source.txt";
  // Shared by several COPY checks; none of them moves it or writes another body to it.
  const TFetch& putSource = put(source, kSourceBody);
  const std::string tree = scratch + "copy-tree/";
  // A braced list is evaluated from left to right, so each MKCOL is answered before the PUT into
  // that collection is sent. In another order the PUT would meet a missing parent.
  const TFetch* treeFetches[] = {&run.Send("MKCOL", tree), &put(tree + "member.txt", kMemberBody),
                                 &run.Send("MKCOL", tree + "inner/"), &put(tree + "inner/deep.txt", kDeepBody)};
  // One failed step rules out the whole tree, since the checks expect both files at their levels.
  const bool treeMade = std::ranges::all_of(treeFetches, [](const TFetch* f) { return Success(f->Status()); });
  const std::vector<const TFetch*> treeMaking(std::begin(treeFetches), std::end(treeFetches));
  // Runs the check at once if the source exists and otherwise reports the id as not applicable, so
  // the id is reported either way.
  const auto withSource = [&](const char* id, const std::string& target, auto&& check) {
    if (Success(putSource.Status()))
      check();
    else
      run.Report(id, target, NotApplicable("PUT made no resource to copy"), {&putSource});
  };
  // The same guard for the tree, with its four set-up requests as the evidence.
  const auto withTree = [&](const char* id, const std::string& target, auto&& check) {
    if (treeMade)
      check();
    else
      run.Report(id, target, NotApplicable("MKCOL and PUT made no tree to copy"), treeMaking);
  };

  // Each its own source, so that a MOVE that went wrong leaves the next one
  // a source all the same.
  const auto overwrite = [&](const TOverwrite& o) {
    const std::string from = scratch + o.Name + "-source.txt";
    const std::string to = scratch + o.Name + ".txt";
    // Both bodies are written before the request, so the target is surely taken and holds bytes
    // other than the source's.
    const TFetch& putFrom = put(from, kSourceBody);
    const TFetch& putTo = put(to, kOldBody);
    if (!Success(putFrom.Status()) || !Success(putTo.Status())) {
      run.Report(o.Id, to, NotApplicable("PUT made no source and target to " + std::string(o.Method)),
                 {&putFrom, &putTo});
      return;
    }
    const TFetch& f = run.Send(o.Method, from, {Destination(to), o.Replace ? "Overwrite: T" : "Overwrite: F"});
    // Wrapped in a string_view because comparing two const char pointers would compare addresses,
    // not text.
    const bool moved = o.Replace && std::string_view(o.Method) == "MOVE";
    // The GETs run here, after the COPY or MOVE. With Overwrite: T the target must hold the source
    // body, with F the old one. The source must be gone only after a MOVE that replaces; in the
    // other three rows it keeps its body.
    const TAfter after[] = {{&get(to), TAfter::Bytes, o.Replace ? kSourceBody : kOldBody},
                            moved ? TAfter{&get(from), TAfter::Gone} : TAfter{&get(from), TAfter::Bytes, kSourceBody}};
    // Replacing an existing target should answer 204, so a 201 with the right result is a warning;
    // a forbidden overwrite must answer 412.
    run.Report(o.Id, to,
               MoveVerdict(run, f, o.Replace ? 204 : 412,
                           std::string(o.Method) + " with Overwrite: " + (o.Replace ? "T" : "F") +
                               " onto a resource that exists",
                           after, o.Rule),
               {&putFrom, &putTo, &f, after[0].Fetch, after[1].Fetch});
  };

  const std::string copy = scratch + "copy-target.txt";
  withSource("webdav.copy.resource", copy, [&] {
    const TFetch& f = run.Send("COPY", source, {Destination(copy)});
    // The source is read too, since a COPY must leave it as it was.
    const TAfter after[] = {{&get(copy), TAfter::Bytes, kSourceBody}, {&get(source), TAfter::Bytes, kSourceBody}};
    run.Report("webdav.copy.resource", copy,
               MoveVerdict(run, f, 201, "COPY of a resource to a new name", after, "RFC 4918 sections 9.8 and 9.8.5"),
               {&putSource, &f, after[0].Fetch, after[1].Fetch});
  });
  const std::string whole = scratch + "copy-whole/";
  withTree("webdav.copy.collection", whole, [&] {
    // Without a Depth header a COPY of a collection takes in everything below it, so the file in
    // inner/ must arrive as well.
    const TFetch& f = run.Send("COPY", tree, {Destination(whole)});
    // Two entries look at both levels of the copy, the third at the original, which must remain.
    const TAfter after[] = {{&get(whole + "member.txt"), TAfter::Bytes, kMemberBody},
                            {&get(whole + "inner/deep.txt"), TAfter::Bytes, kDeepBody},
                            {&get(tree + "member.txt"), TAfter::Bytes, kMemberBody}};
    std::vector<const TFetch*> fetches = treeMaking;
    fetches.insert(fetches.end(), {&f, after[0].Fetch, after[1].Fetch, after[2].Fetch});
    run.Report("webdav.copy.collection", whole,
               MoveVerdict(run, f, 201, "COPY of a collection without a Depth header", after,
                           "RFC 4918 sections 9.8.1 and 9.8.3"),
               fetches);
  });

  // The two COPY rows, each with a source and target of its own.
  for (const TOverwrite& o : std::span(kOverwrites).first(2)) overwrite(o);
  // The target's parent must not exist, and no request here creates it.
  const std::string orphan = scratch + std::string(kAbsentName) + "/copy.txt";
  withSource("webdav.copy.missing-parent", orphan, [&] {
    const TFetch& f = run.Send("COPY", source, {Destination(orphan)});
    run.Report("webdav.copy.missing-parent", orphan,
               run.StatusVerdict(f, 409, "COPY into a collection that does not exist", "RFC 4918 section 9.8.5"),
               {&putSource, &f});
  });

  const std::string shallow = scratch + "copy-depth0/";
  withTree("webdav.copy.depth-zero", shallow, [&] {
    // Depth: 0 copies the collection without its members. That shallow exists but member.txt and
    // inner/ do not is what tells it from a full copy.
    const TFetch& f = run.Send("COPY", tree, {Destination(shallow), "Depth: 0"});
    const TAfter after[] = {{&listed(shallow), TAfter::Collection},
                            {&get(shallow + "member.txt"), TAfter::Gone},
                            {&listed(shallow + "inner/"), TAfter::Gone}};
    std::vector<const TFetch*> fetches = treeMaking;
    fetches.insert(fetches.end(), {&f, after[0].Fetch, after[1].Fetch, after[2].Fetch});
    run.Report("webdav.copy.depth-zero", shallow,
               MoveVerdict(run, f, 201, "COPY of a collection with Depth: 0", after, "RFC 4918 section 9.8.3"),
               fetches);
  });
  const std::string deep = scratch + "copy-deep/";
  withTree("webdav.copy.depth-infinity", deep, [&] {
    // The explicit header must give both levels, as leaving it out did for copy-whole/.
    const TFetch& f = run.Send("COPY", tree, {Destination(deep), "Depth: infinity"});
    const TAfter after[] = {{&get(deep + "member.txt"), TAfter::Bytes, kMemberBody},
                            {&get(deep + "inner/deep.txt"), TAfter::Bytes, kDeepBody}};
    std::vector<const TFetch*> fetches = treeMaking;
    fetches.insert(fetches.end(), {&f, after[0].Fetch, after[1].Fetch});
    run.Report("webdav.copy.depth-infinity", deep,
               MoveVerdict(run, f, 201, "COPY of a collection with Depth: infinity", after, "RFC 4918 section 9.8.3"),
               fetches);
  });

  // A dead property set on the source first, then read on the copy.
  const std::string carrier = scratch + "copy-properties.txt";
  withSource("webdav.copy.dead-properties", carrier, [&] {
    constexpr const char* kRule = "RFC 4918 sections 9.8.2 and 9.2";
    const std::string name = QName(kCheckNs, "carried");
    const std::string read = PropfindBody("<D:prop><H:carried/></D:prop>");
    // The status of the PROPPATCH does not decide anything: a multi-status answer can be a 2xx and
    // still report the property as refused. The PROPFIND after it shows whether the value is
    // really there.
    const TFetch& set =
        run.Send("PROPPATCH", source, {},
                 std::string(kXmlHead) + "<D:propertyupdate xmlns:D=\"DAV:\" xmlns:H=\"" + std::string(kCheckNs) +
                     "\"><D:set><D:prop><H:carried>" + std::string(kCarriedValue) +
                     "</H:carried></D:prop></D:set></D:propertyupdate>\r\n",
                 "application/xml; charset=utf-8");
    const TFetch& before = run.Send("PROPFIND", source, {"Depth: 0"}, read, "application/xml; charset=utf-8");
    const TPropfindResponse* on = ResponseFor(before, source);
    const TPropfindProperty* had = on == nullptr ? nullptr : on->Found(name);
    // Without the exact value on the source, a copy that lacks it would say nothing about COPY, so
    // the check stops as not applicable.
    if (had == nullptr || had->Text != kCarriedValue) {
      run.Report("webdav.copy.dead-properties", carrier,
                 NotApplicable(set.Question + " answers " + Code(set.Status()) +
                               " and the source holds no such property after it: nothing to carry"),
                 {&set, &before});
      return;
    }
    // The copy is read after the COPY, and by the same PROPFIND body as the source, so the two
    // answers can be compared.
    const TFetch& f = run.Send("COPY", source, {Destination(carrier)});
    const TFetch& after = run.Send("PROPFIND", carrier, {"Depth: 0"}, read, "application/xml; charset=utf-8");
    TVerdict v;
    if (std::optional<TVerdict> p = run.AnswerProblem(f)) {
      v = *p;
    } else if (!Success(f.Status())) {
      // Another 2xx than 201 is accepted here without a warning, as the check is about the
      // property.
      v = Fail("COPY of a resource with a dead property answers " + Code(f.Status()) + ": expected 201 Created", kRule);
    } else if (std::optional<TVerdict> p = run.ListingProblem(after, kRule)) {
      v = *p;
    } else {
      const TPropfindResponse* r = ResponseFor(after, carrier);
      const TPropfindProperty* got = r == nullptr ? nullptr : r->Found(name);
      const std::string came = "COPY answers " + Code(f.Status()) + " and " + after.Question;
      // A property left behind is a warning, while one that arrives with another value is a
      // failure.
      if (got == nullptr)
        v = Warn(came + " does not give the dead property H:carried of the source: expected it copied", kRule);
      else if (got->Text != kCarriedValue)
        v = Fail(came + " gives H:carried as " + Quoted(got->Text) + ": expected " + Quoted(kCarriedValue), kRule);
      else
        v = Ok(came + " gives the dead property H:carried as it was set on the source", kRule);
    }
    run.Report("webdav.copy.dead-properties", carrier, std::move(v), {&set, &before, &f, &after});
  });

  const std::string moveSource = scratch + "copy-move-source.txt";
  const std::string moved = scratch + "copy-moved.txt";
  // A separate source, so that copy-source.txt is not used up by the MOVE.
  const TFetch& putMove = put(moveSource, kSourceBody);
  if (Success(putMove.Status())) {
    const TFetch& f = run.Send("MOVE", moveSource, {Destination(moved)});
    // A MOVE needs both halves: the bytes at the new name and nothing at the old one. If the
    // source is still there, the server has only copied.
    const TAfter after[] = {{&get(moved), TAfter::Bytes, kSourceBody}, {&get(moveSource), TAfter::Gone}};
    run.Report("webdav.copy.move-resource", moved,
               MoveVerdict(run, f, 201, "MOVE of a resource to a new name", after, "RFC 4918 sections 9.9 and 9.9.4"),
               {&putMove, &f, after[0].Fetch, after[1].Fetch});
  } else {
    run.Report("webdav.copy.move-resource", moved, NotApplicable("PUT made no resource to move"), {&putMove});
  }
  const std::string moveTree = scratch + "copy-move-tree/";
  const std::string movedTree = scratch + "copy-moved-tree/";
  const TFetch& makeMoveTree = run.Send("MKCOL", moveTree);
  // Sent whatever the MKCOL answered; both must succeed before the move is tried.
  const TFetch& putMoveMember = put(moveTree + "member.txt", kMemberBody);
  if (Success(makeMoveTree.Status()) && Success(putMoveMember.Status())) {
    const TFetch& f = run.Send("MOVE", moveTree, {Destination(movedTree)});
    // The member must be readable under the new name, and the old collection itself must be gone,
    // which a PROPFIND on it shows.
    const TAfter after[] = {{&get(movedTree + "member.txt"), TAfter::Bytes, kMemberBody},
                            {&listed(moveTree), TAfter::Gone}};
    run.Report(
        "webdav.copy.move-collection", movedTree,
        MoveVerdict(run, f, 201, "MOVE of a collection with a member", after, "RFC 4918 sections 9.9.2 and 9.9.4"),
        {&makeMoveTree, &putMoveMember, &f, after[0].Fetch, after[1].Fetch});
  } else {
    run.Report("webdav.copy.move-collection", movedTree,
               NotApplicable("MKCOL and PUT made no collection with a member to move"),
               {&makeMoveTree, &putMoveMember});
  }
  // The two MOVE rows, the rest of the table after the COPYs.
  for (const TOverwrite& o : std::span(kOverwrites).subspan(2)) overwrite(o);
}

}  // namespace halvorn::checks
