/*
 * Re-indents XML in three passes over the same bytes, without building a tree. A small tokenizer
 * cuts the text into tags, text and other markup, and the first pass notes for each element, in
 * start-tag order, whether it holds text, markup or both. The other two passes run one routine
 * over a shared writer, with StartWriting between them, and find those notes by counting start
 * tags again. Both walks must therefore count elements alike, or a note would be applied to the
 * wrong element. Cancelling ends the running pass and gives an empty result.
 */
#include "format/xml_layout.h"

#include <cstdint>
#include <vector>

#include "format/layout_writer.h"

namespace halvorn {

namespace {

enum class TTokenKind { kText, kStart, kEmpty, kEnd, kCData, kOther };  // other: comment, PI, declaration

struct TToken {
  TTokenKind Kind = TTokenKind::kText;
  std::size_t Begin = 0, End = 0;
};

bool IsBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The token at `at`; false when its markup does not close.
bool NextToken(std::string_view s, std::size_t at, TToken& token) {
  const auto closedBy = [&](std::string_view end, std::size_t from, TTokenKind kind) {
    const std::size_t stop = s.find(end, from);
    if (stop == std::string_view::npos) return false;
    token = {kind, at, stop + end.size()};
    return true;
  };
  if (s[at] != '<') {
    const std::size_t stop = s.find('<', at);
    token = {TTokenKind::kText, at, stop == std::string_view::npos ? s.size() : stop};
    return true;
  }
  const std::string_view rest = s.substr(at);
  // Comments and CDATA sections begin like a declaration, so they are tested before it. Each
  // search starts past the opener, whose own dashes then cannot serve as the close.
  if (rest.starts_with("<!--")) return closedBy("-->", at + 4, TTokenKind::kOther);
  if (rest.starts_with("<![CDATA[")) return closedBy("]]>", at + 9, TTokenKind::kCData);
  if (rest.starts_with("<?")) return closedBy("?>", at + 2, TTokenKind::kOther);
  if (rest.starts_with("</")) return closedBy(">", at + 2, TTokenKind::kEnd);
  const bool declaration = rest.starts_with("<!");
  // A declaration may hold an internal subset in brackets, with comments,
  // PIs and quoted literals; a tag holds quoted attribute values.
  int brackets = 0;
  // The quote character now open, or 0 outside quotes. Inside quotes brackets and angle signs are
  // data, and only the same character closes.
  char quote = 0;
  for (std::size_t i = at + 1; i < s.size(); ++i) {
    const char c = s[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (declaration && brackets > 0 && c == '<' &&
               (s.substr(i).starts_with("<!--") || s.substr(i).starts_with("<?"))) {
      const std::string_view end = s[i + 1] == '!' ? "-->" : "?>";
      const std::size_t stop = s.find(end, i + 2);
      if (stop == std::string_view::npos) return false;
      // Lands on the last byte of the comment or PI, and the loop's step moves past it. Skipping
      // it whole keeps an apostrophe in a comment from opening a quote.
      i = stop + end.size() - 1;
    } else if (declaration && c == '[') {
      ++brackets;
    } else if (declaration && c == ']') {
      --brackets;
    } else if (c == '>' && brackets == 0) {
      const TTokenKind kind = declaration       ? TTokenKind::kOther
                              : s[i - 1] == '/' ? TTokenKind::kEmpty
                                                : TTokenKind::kStart;
      token = {kind, at, i + 1};
      return true;
    }
  }
  return false;
}

// Bits an element collects from its direct children. 0 means empty or blanks only and 3 means
// mixed content; both stay as sent, as 2 does.
constexpr std::uint8_t kMarkupChild = 1;
constexpr std::uint8_t kTextChild = 2;

// Only an element whose children are all markup is laid out line by line.
bool LaysOutChildren(std::uint8_t flags) { return flags == kMarkupChild; }

// What each element holds, by its place among the start tags.
std::optional<std::vector<std::uint8_t>> ElementContents(std::string_view xml, TProgressTicker& ticker,
                                                         std::string& reason) {
  std::vector<std::uint8_t> flags;
  std::vector<std::uint32_t> open;
  TToken token;
  for (std::size_t at = 0; at < xml.size(); at = token.End) {
    if (!ticker.At(at)) return std::nullopt;
    if (!NextToken(xml, at, token)) {
      reason = "markup at byte " + std::to_string(at) + " does not close";
      return std::nullopt;
    }
    const auto mark = [&](std::uint8_t flag) {
      if (!open.empty()) flags[open.back()] |= flag;
    };
    switch (token.Kind) {
      case TTokenKind::kText:
        if (!IsBlank(xml.substr(token.Begin, token.End - token.Begin))) mark(kTextChild);
        break;
      case TTokenKind::kCData:
        mark(kTextChild);
        break;
      case TTokenKind::kOther:
        mark(kMarkupChild);
        break;
      case TTokenKind::kEmpty:
        mark(kMarkupChild);
        flags.push_back(0);
        break;
      case TTokenKind::kStart:
        // The parent is marked before this element goes on the stack; the other way round the
        // element would mark itself.
        mark(kMarkupChild);
        open.push_back(static_cast<std::uint32_t>(flags.size()));
        flags.push_back(0);
        break;
      case TTokenKind::kEnd:
        if (!open.empty()) open.pop_back();
        break;
    }
  }
  return flags;
}

// One round over the document into the writer; false when cancelled.
bool Emit(std::string_view xml, const std::vector<std::uint8_t>& flags, TLayoutWriter& out, TProgressTicker& ticker) {
  std::uint32_t depth = 0;
  std::size_t element = 0;
  bool verbatim = false;  // inside an element whose content stays as sent
  std::uint32_t verbatimEnds = 0;
  bool started = false;
  TToken token;
  for (std::size_t at = 0; at < xml.size(); at = token.End) {
    if (!ticker.At(at)) return false;
    NextToken(xml, at, token);  // cannot fail: the contents pass read the same tokens
    const std::string_view bytes = xml.substr(token.Begin, token.End - token.Begin);
    if (verbatim) {
      out.Copy(bytes);
      if (token.Kind == TTokenKind::kStart) ++depth;
      // Elements inside copied content are counted too, since the contents pass gave each of them
      // a flag.
      if (token.Kind == TTokenKind::kStart || token.Kind == TTokenKind::kEmpty) ++element;
      if (token.Kind == TTokenKind::kEnd && --depth == verbatimEnds) verbatim = false;
      continue;
    }
    if (token.Kind == TTokenKind::kText) {
      // Blanks between tags are layout and are redone; blanks before the
      // first tag and after the last stay, and so does any other text.
      if (!started || token.End == xml.size() || !IsBlank(bytes)) out.Copy(bytes);
      continue;
    }
    // An end tag lines up with its start tag, so the depth drops before the line is begun. The
    // test for zero keeps the unsigned depth from wrapping.
    if (token.Kind == TTokenKind::kEnd && depth > 0) --depth;
    if (started)
      out.Break(depth);
    else
      out.Mark(depth);
    started = true;
    out.Copy(bytes);
    if (token.Kind == TTokenKind::kEmpty) ++element;
    if (token.Kind == TTokenKind::kStart) {
      if (!LaysOutChildren(flags[element])) {
        verbatim = true;
        // Copying stops once the depth is back at this element's own. With text in b and b in a, b
        // starts at depth 1 and raises it to 2; b's end tag brings it back to 1, and a's end tag
        // then gets its own line at depth 0.
        verbatimEnds = depth;
      }
      ++element;
      ++depth;
    }
  }
  return true;
}

}  // namespace

std::optional<TLaidOut> LayOutXml(std::string_view xml, TFormatControl* control, std::string& reason) {
  // The three passes report adjoining stretches, 400 to 550, 550 to 700 and 700 to 1000, so
  // progress does not run backwards between them.
  TProgressTicker contentsTicker(control, xml.size(), 400, 550);
  const std::optional<std::vector<std::uint8_t>> flags = ElementContents(xml, contentsTicker, reason);
  if (!flags) return std::nullopt;
  TLayoutWriter out;
  TProgressTicker measureTicker(control, xml.size(), 550, 700);
  if (!Emit(xml, *flags, out, measureTicker)) return std::nullopt;
  out.StartWriting();
  TProgressTicker writeTicker(control, xml.size(), 700, 1000);
  if (!Emit(xml, *flags, out, writeTicker)) return std::nullopt;
  return TLaidOut{out.TakeText(), out.TakeDepths()};
}

}  // namespace halvorn
