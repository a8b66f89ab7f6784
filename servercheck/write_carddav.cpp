// The address book writes: a vCard 3.0 and a 4.0 PUT as new and read back
// property by property, the conditional PUTs that must be refused, a query
// that finds them, and the sync token and getctag moving with each write.
#include "servercheck/dav_write.h"
#include "servercheck/write_groups.h"

namespace halvorn::checks {

namespace {

constexpr std::string_view kIds[] = {
    "carddav.write.collection",      "carddav.write.put-vcard3",     "carddav.write.put-vcard4",
    "carddav.write.put-existing",    "carddav.write.get-back",       "carddav.write.stale-if-match",
    "carddav.write.query-match",     "carddav.write.query-no-match", "carddav.write.delete",
    "carddav.write.sync-collection", "carddav.write.getctag",
};

// HEX stands for the run's random part; the NOTE is longer than a line, so
// that it goes out folded.
constexpr std::string_view kCard3 =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:halvorn-check-HEX-3\r\nFN:Halvorn Check HEX Three\r\n"
    "N:Three;Halvorn Check HEX;;;\r\nEMAIL;TYPE=INTERNET:check-three@example.invalid\r\n"
    "NOTE:Written by Halvorn's server check and deleted at the end of its run. It \r\n"
    " is folded on purpose.\r\nEND:VCARD\r\n";
constexpr std::string_view kCard4 =
    "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:halvorn-check-HEX-4\r\nKIND:individual\r\nFN:Halvorn Check HEX Four\r\n"
    "N:Four;Halvorn Check HEX;;;\r\nEMAIL;TYPE=work:check-four@example.invalid\r\n"
    "NOTE:Written by Halvorn's server check and deleted at the end of its run.\r\nEND:VCARD\r\n";

std::string WithHex(std::string_view text, const std::string& hex) {
  std::string out(text);
  for (std::size_t at; (at = out.find("HEX")) != std::string::npos;) out.replace(at, 3, hex);
  return out;
}

// A vCard's content lines, unfolded (RFC 6350 section 3.2).
std::vector<std::string> ContentLines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string& line : TextToLines(text)) {
    if (!lines.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t'))
      lines.back() += line.substr(1);
    else if (!Trim(line).empty())
      lines.push_back(std::move(line));
  }
  return lines;
}

// A property as clients compare it: the name and its parameters in any
// case and order, the value as written.
std::string PropertyKey(std::string_view line) {
  bool quoted = false;
  std::size_t colon = 0;
  for (; colon < line.size(); ++colon) {
    if (line[colon] == '"') quoted = !quoted;
    if (line[colon] == ':' && !quoted) break;
  }
  std::vector<std::string> parts;
  std::string_view head = line.substr(0, colon);
  for (std::size_t from = 0; from <= head.size();) {
    std::size_t to = head.find(';', from);
    if (to == std::string_view::npos) to = head.size();
    parts.push_back(UpperCase(head.substr(from, to - from)));
    from = to + 1;
  }
  std::sort(parts.begin() + 1, parts.end());
  std::string key;
  for (const std::string& p : parts) key += p + ";";
  return key + (colon < line.size() ? std::string(line.substr(colon)) : ":");
}

// The card given back against the one PUT: every property kept is what a
// client needs; the layout is the server's to choose.
TVerdict GetBackVerdict(TCheckRun& run, const TFetch& get, const std::string& sent) {
  constexpr const char* kRule = "RFC 6352 section 6.3.2, RFC 6350 sections 3.2 and 3.3";
  if (std::optional<TVerdict> p = run.AnswerProblem(get)) return *p;
  if (get.Status() != 200) return Fail("GET of the card answers " + Code(get.Status()) + ": expected 200", kRule);
  if (get.Answer.Body == sent) return Ok("GET gives the card back byte for byte", kRule);
  std::multiset<std::string> back;
  for (const std::string& line : ContentLines(get.Answer.Body)) back.insert(PropertyKey(line));
  std::vector<std::string> lost;
  for (const std::string& line : ContentLines(sent)) {
    const auto kept = back.find(PropertyKey(line));
    if (kept == back.end())
      lost.push_back(line);
    else
      back.erase(kept);
  }
  if (!lost.empty()) {
    std::string words = "GET gives the card back without " + std::to_string(lost.size()) +
                        " of its properties as PUT, lost or changed: " + lost.front();
    if (lost.size() > 1) words += " and " + std::to_string(lost.size() - 1) + " more";
    return Fail(words, kRule);
  }
  std::string note =
      "GET gives the card back with every property PUT; the server reordered, refolded or re-cased "
      "its lines";
  if (!back.empty()) note += " and added " + std::to_string(back.size()) + " (" + *back.begin() + "...)";
  return Ok(note, kRule);
}

std::string QueryBody(const std::string& text) {
  return std::string(kXmlHead) + "<C:addressbook-query xmlns:D=\"DAV:\" xmlns:C=\"" + std::string(kCardDavNs) +
         "\"><D:prop><D:getetag/></D:prop><C:filter><C:prop-filter name=\"FN\"><C:text-match "
         "match-type=\"contains\">" +
         text + "</C:text-match></C:prop-filter></C:filter></C:addressbook-query>\r\n";
}

}  // namespace

void CardDavWriteChecks(TCheckRun& run, const TDavCollections& found) {
  const TDavScratch scratch = PrepareDavScratch(run, kAddressBookKind, found, kIds);
  if (scratch.Url.empty() || run.Stopped()) return;
  const std::string& book = scratch.Url;
  const std::string hex = TCheckRun::RandomHex();
  const std::string card3 = WithHex(kCard3, hex), card4 = WithHex(kCard4, hex);
  const std::string url3 = book + "halvorn-check-" + hex + "-3.vcf", url4 = book + "halvorn-check-" + hex + "-4.vcf";

  std::vector<TCounter> ctags{ReadCtag(run, book)};
  std::vector<std::string> writes;
  const TSync first = SyncCollection(run, book, "");

  const TFetch& put3 = PutResource(run, scratch, kAddressBookKind, url3, card3, {"If-None-Match: *"});
  const TFetch* get3 = AnswerEtag(put3).empty() && Success(put3.Status()) ? &run.Ask("GET", url3) : nullptr;
  run.Report(kIds[1], url3, PutNewVerdict(run, put3, get3, "a vCard 3.0"), {&put3, get3});
  ctags.push_back(ReadCtag(run, book));
  writes.push_back("the PUT of a vCard 3.0");
  const TSync afterPut = SyncCollection(run, book, first.Token);

  const TFetch& put4 = PutResource(run, scratch, kAddressBookKind, url4, card4, {"If-None-Match: *"});
  const TFetch* get4 = AnswerEtag(put4).empty() && Success(put4.Status()) ? &run.Ask("GET", url4) : nullptr;
  TVerdict verdict4 = PutNewVerdict(run, put4, get4, "a vCard 4.0");
  // An address book that says it takes 3.0 alone may refuse 4.0.
  if (verdict4.Level == TVerdictLevel::Failure && put4.Answer.Answered && put4.Status() >= 400 && put4.Status() < 500 &&
      !scratch.CardVersions.empty() && std::ranges::find(scratch.CardVersions, "4.0") == scratch.CardVersions.end())
    verdict4 = Warn(verdict4.Text + "; its supported-address-data lists no vCard 4.0, so clients must send 3.0",
                    verdict4.Rule);
  run.Report(kIds[2], url4, verdict4, {&put4, get4});
  if (Success(put4.Status())) {
    ctags.push_back(ReadCtag(run, book));
    writes.push_back("the PUT of a vCard 4.0");
  }

  const bool made3 = Success(put3.Status());
  const TVerdict noCard = NotApplicable("the vCard 3.0 was not made (carddav.write.put-vcard3)");
  std::string etag3 = AnswerEtag(put3);
  if (made3) {
    const TFetch& again = PutResource(run, scratch, kAddressBookKind, url3, card3, {"If-None-Match: *"});
    run.Report(
        kIds[3], url3,
        PreconditionVerdict(run, again, "PUT of the same vCard again with If-None-Match: *", "RFC 9110 section 13.1.2"),
        {&put3, &again});
    if (!AnswerEtag(again).empty()) etag3 = AnswerEtag(again);
  } else {
    run.Report(kIds[3], url3, noCard, {&put3});
  }

  for (const auto& [url, put, card] : {std::tuple{&url3, &put3, &card3}, std::tuple{&url4, &put4, &card4}}) {
    if (!Success(put->Status())) {
      run.Report(kIds[4], *url, NotApplicable("the card was not made (" + LastSegment(*url) + ")"), {put});
      continue;
    }
    const TFetch& get = run.Ask("GET", *url);
    run.Report(kIds[4], *url, GetBackVerdict(run, get, *card), {put, &get});
  }

  if (made3) {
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
    const TListed match = Report(run, book, QueryBody("Halvorn Check " + hex), "");
    TVerdict v;
    if (match.Problem) {
      v = *match.Problem;
    } else {
      v = Ok(
          "addressbook-query for FN containing the run's name lists the " + std::to_string(made.size()) + " cards made",
          kRule);
      for (const std::string& url : made)
        if (!match.Lists(url))
          v = Fail("addressbook-query for FN containing \"Halvorn Check " + hex + "\" does not list " +
                       LastSegment(url) + ", whose FN holds it",
                   kRule);
    }
    run.Report(kIds[6], book, v, {match.Fetch});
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

  if (made3) {
    const TDeleted del = DeleteResource(run, url3, etag3);
    run.Report(kIds[8], url3, del.Verdict, {del.Delete, del.Get});
    if (Success(del.Delete->Status())) {
      ctags.push_back(ReadCtag(run, book));
      writes.push_back("the DELETE of the vCard 3.0");
    }
    const TSync afterDelete = SyncCollection(run, book, afterPut.Token);
    run.Report(kIds[9], book, SyncVerdict(scratch.SyncOffered, first, afterPut, afterDelete, url3),
               {first.Fetch, &put3, afterPut.Fetch, del.Delete, afterDelete.Fetch});
  } else {
    run.Report(kIds[8], url3, noCard, {&put3});
    run.Report(kIds[9], book, noCard, {first.Fetch, &put3});
  }
  std::vector<const TFetch*> counted;
  for (const TCounter& c : ctags) counted.push_back(c.Fetch);
  run.Report(kIds[10], book, CtagVerdict(ctags, writes), counted);
}

}  // namespace halvorn::checks
