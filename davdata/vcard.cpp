// Structure is checked after the content lines read, so a card with a
// broken line is named for that line, not for a missing END further down.
#include "davdata/vcard.h"

#include "base/text.h"

namespace halvorn {

namespace {

std::string LineWords(std::size_t line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

// Why a complete card is not one, in words; empty when it is.
std::string CheckCard(TVCard& card) {
  // Points into card.Properties, which stays unchanged for the whole call, so the pointer holds
  // until the return.
  const TContentLine* version = nullptr;
  bool hasFn = false, hasN = false;
  for (const TContentLine& p : card.Properties) {
    if (p.Name == "VERSION") {
      // Tested inside the loop, so a repeated VERSION is reported at its own line, ahead of a
      // missing FN or N.
      if (version != nullptr)
        return LineWords(p.Line, "a second VERSION in the vCard begun on line " + std::to_string(card.BeginLine));
      version = &p;
    }
    hasFn = hasFn || p.Name == "FN";
    hasN = hasN || p.Name == "N";
  }
  const std::string begun =
      "the vCard of lines " + std::to_string(card.BeginLine) + " to " + std::to_string(card.EndLine);
  // A property that is absent has no line of its own, so the error is placed at the card's END.
  if (version == nullptr) return LineWords(card.EndLine, begun + " has no VERSION");
  // The reason card is not const: ReadVCards reads Version after this call to decide on its 4.0
  // warning. The value is trimmed first, so "VERSION: 4.0" passes.
  card.Version = Trim(version->Value);
  // The cut to 20 bytes keeps an overlong value from the server out of the message.
  if (card.Version != "3.0" && card.Version != "4.0")
    return LineWords(version->Line, "VERSION " + card.Version.substr(0, 20) + " is neither 3.0 nor 4.0");
  if (!hasFn) return LineWords(card.EndLine, begun + " has no FN, which vCard " + card.Version + " requires");
  if (card.Version == "3.0" && !hasN) return LineWords(card.EndLine, begun + " has no N, which vCard 3.0 requires");
  return {};
}

}  // namespace

TVCardRead ReadVCards(std::string_view text) {
  TVCardRead result;
  TContentLines lines = ReadContentLines(text, true);
  result.Warnings = std::move(lines.Warnings);
  if (!lines.Error.empty()) {
    result.Error = std::move(lines.Error);
    return result;
  }
  bool inCard = false;
  TVCard card;
  for (TContentLine& line : lines.Lines) {
    const bool begin = line.Name == "BEGIN", end = line.Name == "END";
    const std::string what = UpperCase(Trim(line.Value));
    if (!inCard) {
      if (begin && what == "VCARD") {
        inCard = true;
        // The previous card was moved into result.Cards, so start from a fresh one; otherwise its
        // leftover state could leak into this card.
        card = TVCard{};
        card.BeginLine = line.Line;
        continue;
      }
      result.Error = LineWords(line.Line, end && what == "VCARD" ? "END:VCARD without a BEGIN:VCARD before it"
                                                                 : DescribeContentLine(line) + " outside a vCard");
      break;
    }
    // Any BEGIN is refused here, not just BEGIN:VCARD, so cards never nest and one flag is enough
    // to track the state.
    if (begin) {
      result.Error = LineWords(
          line.Line, "BEGIN:" + Trim(line.Value) + " inside the vCard begun on line " + std::to_string(card.BeginLine));
      break;
    }
    if (end) {
      if (what != "VCARD") {
        result.Error = LineWords(line.Line, "END:" + Trim(line.Value) + " where the vCard begun on line " +
                                                std::to_string(card.BeginLine) + " needs END:VCARD");
        break;
      }
      card.EndLine = line.Line;
      result.Error = CheckCard(card);
      if (!result.Error.empty()) break;
      // BEGIN is not stored in Properties, so front() is the line right after it. A card running
      // BEGIN, FN, VERSION is accepted with this warning.
      if (card.Version == "4.0" && (card.Properties.empty() || card.Properties.front().Name != "VERSION"))
        result.Warnings.push_back(LineWords(card.BeginLine,
                                            "VERSION does not follow BEGIN:VCARD at once, "
                                            "as vCard 4.0 wants"));
      result.Cards.push_back(std::move(card));
      inCard = false;
      continue;
    }
    // Moving empties the strings of the entry in lines.Lines but leaves its Line number, which the
    // missing-END error below still reads.
    card.Properties.push_back(std::move(line));
  }
  if (result.Error.empty() && inCard) {
    const std::size_t last = lines.Lines.empty() ? 1 : lines.Lines.back().Line;
    result.Error =
        LineWords(last, "the vCard begun on line " + std::to_string(card.BeginLine) + " ends without END:VCARD");
  }
  if (result.Error.empty() && result.Cards.empty())
    result.Error = LineWords(1, text.empty() ? "no text, no vCard" : "no vCard (no BEGIN:VCARD)");
  // One bad card drops the good ones before it too: if the second of two lacks FN, Cards ends up
  // empty. Warnings stay.
  if (!result.Error.empty()) result.Cards.clear();
  return result;
}

TPropertyCompare CompareVCards(const TVCard& sent, const TVCard& got) {
  // VERSION is among the properties, so a card returned in another version shows up as changed.
  return CompareProperties(sent.Properties, got.Properties);
}

std::string BuildTestVCard(std::string_view version, std::string_view uid) {
  // Anything other than exactly "4.0" builds a 3.0 card.
  const bool four = version == "4.0";
  // VERSION directly follows BEGIN and both N and FN are written, so either version meets the
  // checks in CheckCard. A UID of "a,b" goes out as "a\,b".
  return std::string("BEGIN:VCARD\r\nVERSION:") + (four ? "4.0" : "3.0") + "\r\nUID:" + EscapeTextValue(uid) +
         "\r\nFN:Halvorn Check\r\nN:Check;Halvorn;;;\r\nEMAIL;TYPE=work:halvorn-check@example.invalid\r\n" +
         (four ? "TEL;TYPE=work,voice;VALUE=uri:tel:+1-555-0100\r\n" : "TEL;TYPE=work,voice:+1-555-0100\r\n") +
         "END:VCARD\r\n";
}

}  // namespace halvorn
