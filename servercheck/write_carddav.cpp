// The address book writes: a vCard 3.0 and a 4.0 PUT as new and read back
// property by property, the conditional PUTs that must be refused, a query
// that finds them, and the sync token and getctag moving with each write.
#include "davdata/vcard.h"
#include "servercheck/dav_write.h"
#include "servercheck/write_groups.h"

namespace halvorn::checks {

namespace {

// Writes two test cards into a scratch address book, then asks for them back, provokes PUTs that
// must be refused, queries for them and has one deleted. CardDavWriteChecks drives these steps in
// order and reports each verdict under an id taken from this array by position, so the order of
// the ids must not change. The outcome of the first two PUTs decides which later steps run and
// which are reported as not applicable. Along the way it collects sync tokens and getctag
// readings, which DeleteAndSync and CtagVerdict judge at the end.
constexpr std::string_view kIds[] = {
    "carddav.write.collection",      "carddav.write.put-vcard3",     "carddav.write.put-vcard4",
    "carddav.write.put-existing",    "carddav.write.get-back",       "carddav.write.stale-if-match",
    "carddav.write.query-match",     "carddav.write.query-no-match", "carddav.write.delete",
    "carddav.write.sync-collection", "carddav.write.getctag",
};

// The card given back against the one PUT: every property kept is what a
// client needs; the order and the folds are the server's to choose.
TVerdict GetBackVerdict(TCheckRun& run, const TFetch& get, const std::string& sent) {
  constexpr const char* kRule = "RFC 6352 section 6.3.2, RFC 6350 sections 3.2 and 3.3";
  // A problem with the answer as a whole ends the judgement before the status or the body is
  // looked at.
  if (std::optional<TVerdict> p = run.AnswerProblem(get)) return *p;
  if (get.Status() != 200) return Fail("GET of the card answers " + Code(get.Status()) + ": expected 200", kRule);
  // Equal bytes need no parsing. Past this line the two texts are known to differ somewhere, which
  // the last note below relies on.
  if (get.Answer.Body == sent) return Ok("GET gives the card back byte for byte", kRule);
  const TVCardRead back = ReadVCards(get.Answer.Body);
  if (!back.Ok()) return Fail("GET gives back a card that does not read: " + back.Error, kRule);
  // Besides refusing extra cards, this keeps an empty list from reaching front() below.
  if (back.Cards.size() != 1)
    return Fail("GET gives back " + std::to_string(back.Cards.size()) + " cards for the one PUT", kRule);
  // The sent text goes through the same reader, so both sides are compared as parsed properties.
  // Its front() is taken unchecked: the caller must pass text that reads as at least one card.
  const TPropertyCompare compare = CompareVCards(ReadVCards(sent).Cards.front(), back.Cards.front());
  if (!compare.EqualInProperties()) {
    // Lost properties come before changed ones, so a lost one is named first: two lost and one
    // changed give "3 of its properties", the first lost name, then "and 2 more". The front()
    // needs one of the two lists to hold something whenever the properties are not equal.
    std::vector<std::string> wrong = compare.Lost;
    for (const std::string& changed : compare.Changed) wrong.push_back(changed);
    std::string words = "GET gives the card back with " + std::to_string(wrong.size()) +
                        " of its properties lost or changed: " + wrong.front();
    if (wrong.size() > 1) words += ", and " + std::to_string(wrong.size() - 1) + " more";
    return Fail(words, kRule);
  }
  // From here on the verdict is Ok; these differences are only told in its text.
  std::vector<std::string> how;
  if (compare.Reordered) how.emplace_back("reordered");
  if (compare.Refolded) how.emplace_back("refolded");
  if (!compare.Added.empty())
    how.push_back("added " + std::to_string(compare.Added.size()) + " (" + compare.Added.front() + ")");
  std::string note = "GET gives the card back with every property PUT";
  // Joins the parts as a sentence: three become "; the server reordered, refolded and added 1
  // (...)", two are joined by "and" alone.
  for (std::size_t i = 0; i < how.size(); ++i)
    note += (i == 0 ? "; the server " : i + 1 == how.size() ? " and " : ", ") + how[i];
  if (how.empty()) note += "; the server wrote it in another way (case or escapes)";
  return Ok(note, kRule);
}

// The FN of the cards the run makes.
constexpr std::string_view kCardName = "Halvorn Check";

// The text is put into the XML as it stands, so it must hold no markup characters. Only the ETag
// is asked for, as the checks look at which URLs are listed and not at the cards.
std::string QueryBody(std::string_view text) {
  return std::string(kXmlHead) + "<C:addressbook-query xmlns:D=\"DAV:\" xmlns:C=\"" + std::string(kCardDavNs) +
         "\"><D:prop><D:getetag/></D:prop><C:filter><C:prop-filter name=\"FN\"><C:text-match "
         "match-type=\"contains\">" +
         std::string(text) + "</C:text-match></C:prop-filter></C:filter></C:addressbook-query>\r\n";
}

}  // namespace

void CardDavWriteChecks(TCheckRun& run, const TDavCollections& found) {
  const TDavScratch scratch = PrepareDavScratch(run, kAddressBookKind, found, kIds);
  // With no scratch URL or a stopped run, the function leaves before it sends any write of its
  // own.
  if (scratch.Url.empty() || run.Stopped()) return;
  const std::string& book = scratch.Url;
  // One random part serves both cards and their URLs, with "-3" and "-4" to tell them apart. New
  // names are what lets If-None-Match: * be expected to succeed.
  const std::string hex = TCheckRun::RandomHex();
  const std::string card3 = BuildTestVCard("3.0", "halvorn-check-" + hex + "-3"),
                    card4 = BuildTestVCard("4.0", "halvorn-check-" + hex + "-4");
  const std::string url3 = book + "halvorn-check-" + hex + "-3.vcf", url4 = book + "halvorn-check-" + hex + "-4.vcf";

  // The first reading precedes the writes. Each write recorded below adds one reading and one
  // label, so the readings stay one ahead of the labels.
  TCounters counters{{ReadCtag(run, book)}, {}};
  const TSync first = SyncCollection(run, book, "");

  // The run must keep each TFetch at a fixed address: put3 and put4 are read and reported again
  // after many later requests.
  const TFetch& put3 = PutResource(run, scratch, kAddressBookKind, url3, card3, {"If-None-Match: *"});
  // The extra GET is sent only when the PUT succeeded without giving an ETag. Otherwise the
  // pointer is null, and both the verdict and the report are handed that null.
  const TFetch* get3 = AnswerEtag(put3).empty() && Success(put3.Status()) ? &run.Ask("GET", url3) : nullptr;
  run.Report(kIds[1], url3, PutNewVerdict(run, put3, get3, "a vCard 3.0"), {&put3, get3});
  counters.Ctags.push_back(ReadCtag(run, book));
  counters.Writes.push_back("the PUT of a vCard 3.0");
  // This must come before the PUT of the 4.0 card, so that the step from the first token to this
  // one spans the 3.0 card alone.
  const TSync afterPut = SyncCollection(run, book, first.Token);

  const TFetch& put4 = PutResource(run, scratch, kAddressBookKind, url4, card4, {"If-None-Match: *"});
  const TFetch* get4 = AnswerEtag(put4).empty() && Success(put4.Status()) ? &run.Ask("GET", url4) : nullptr;
  // Not const, because a failure may be softened below. A 415 from a book listing only 3.0 becomes
  // a warning; a 5xx, or a book that lists no versions at all, keeps the failure.
  TVerdict verdict4 = PutNewVerdict(run, put4, get4, "a vCard 4.0");
  // An address book that says it takes 3.0 alone may refuse 4.0.
  if (verdict4.Level == TVerdictLevel::Failure && put4.Answer.Answered && put4.Status() >= 400 && put4.Status() < 500 &&
      !scratch.CardVersions.empty() && std::ranges::find(scratch.CardVersions, "4.0") == scratch.CardVersions.end())
    verdict4 = Warn(verdict4.Text + "; its supported-address-data lists no vCard 4.0, so clients must send 3.0",
                    verdict4.Rule);
  run.Report(kIds[2], url4, verdict4, {&put4, get4});
  if (Success(put4.Status())) {
    counters.Ctags.push_back(ReadCtag(run, book));
    counters.Writes.push_back("the PUT of a vCard 4.0");
  }

  const bool made3 = Success(put3.Status());
  const TVerdict noCard = NotApplicable("the vCard 3.0 was not made (carddav.write.put-vcard3)");
  std::string etag3 = AnswerEtag(put3);
  if (made3) {
    // The body is the same card3, so even a server that lets this PUT through still holds the text
    // the read-back below compares with.
    const TFetch& again = PutResource(run, scratch, kAddressBookKind, url3, card3, {"If-None-Match: *"});
    run.Report(
        kIds[3], url3,
        PreconditionVerdict(run, again, "PUT of the same vCard again with If-None-Match: *", "RFC 9110 section 13.1.2"),
        {&put3, &again});
    // A PUT that was let through may have given the card a new ETag, so the latest one is kept for
    // the delete.
    if (!AnswerEtag(again).empty()) etag3 = AnswerEtag(again);
  } else {
    run.Report(kIds[3], url3, noCard, {&put3});
  }

  // Both cards report under the same id, told apart by their URLs.
  for (const auto& [url, put, card] : {std::tuple{&url3, &put3, &card3}, std::tuple{&url4, &put4, &card4}}) {
    if (!Success(put->Status())) {
      run.Report(kIds[4], *url, NotApplicable("the card was not made (" + LastSegment(*url) + ")"), {put});
      continue;
    }
    const TFetch& get = run.Ask("GET", *url);
    run.Report(kIds[4], *url, GetBackVerdict(run, get, *card), {put, &get});
  }

  if (made3) {
    // The value is a well-formed quoted tag, so a refusal is about the mismatch and not about the
    // syntax.
    const std::string stale = "\"halvorn-stale-" + hex + "\"";
    const TFetch& put = PutResource(run, scratch, kAddressBookKind, url3, card3, {"If-Match: " + stale});
    run.Report(kIds[5], url3,
               PreconditionVerdict(run, put, "PUT of the vCard with If-Match: an ETag it does not have",
                                   "RFC 9110 section 13.1.1"),
               {&put});
    if (!AnswerEtag(put).empty()) etag3 = AnswerEtag(put);
  } else {
    run.Report(kIds[5], url3, noCard, {&put3});
  }

  std::vector<std::string> made;
  for (const auto& [url, put] : {std::pair{&url3, &put3}, std::pair{&url4, &put4}})
    if (Success(put->Status())) made.push_back(*url);
  if (made.empty()) {
    const TVerdict none = NotApplicable("no card was made (carddav.write.put-vcard3, carddav.write.put-vcard4)");
    run.Report(kIds[6], book, none, {&put3, &put4});
    run.Report(kIds[7], book, none, {&put3, &put4});
  } else {
    constexpr const char* kRule = "RFC 6352 sections 8.6 and 10.5.4";
    const TListed match = Report(run, book, QueryBody(kCardName), "");
    TVerdict v;
    if (match.Problem) {
      v = *match.Problem;
    } else {
      v = Ok(
          "addressbook-query for FN containing the run's name lists the " + std::to_string(made.size()) + " cards made",
          kRule);
      // Other cards in the answer do not matter here, only the ones made. The loop runs on after a
      // miss, so if both are absent the 4.0 card is the one named.
      for (const std::string& url : made)
        if (!match.Lists(url))
          v = Fail("addressbook-query for FN containing \"" + std::string(kCardName) + "\" does not list " +
                       LastSegment(url) + ", whose FN holds it",
                   kRule);
    }
    run.Report(kIds[6], book, v, {match.Fetch});
    // A fresh random text that no card should hold: here a single listed URL is enough to fail.
    const TListed none = Report(run, book, QueryBody("halvorn-absent-" + TCheckRun::RandomHex()), "");
    if (none.Problem)
      v = *none.Problem;
    else if (!none.Hrefs.empty())
      v = Fail("addressbook-query for FN containing a text no card holds lists " + std::to_string(none.Hrefs.size()) +
                   " cards, " + LastSegment(none.Hrefs.front()) + " first",
               kRule);
    else
      v = Ok("addressbook-query for FN containing a text no card holds lists none", kRule);
    run.Report(kIds[7], book, v, {none.Fetch});
  }

  // The delete comes last because the read-back and the query above need the card in place.
  if (made3) {
    DeleteAndSync(run, scratch, kIds[8], kIds[9], url3, etag3, &put3, first, afterPut, counters, "the vCard 3.0");
  } else {
    run.Report(kIds[8], url3, noCard, {&put3});
    run.Report(kIds[9], book, noCard, {first.Fetch, &put3});
  }
  // The fetches are gathered after DeleteAndSync has had the counters, so readings it may add are
  // reported too.
  std::vector<const TFetch*> counted;
  for (const TCounter& c : counters.Ctags) counted.push_back(c.Fetch);
  run.Report(kIds[10], book, CtagVerdict(counters.Ctags, counters.Writes), counted);
}

}  // namespace halvorn::checks
