#pragma once
// The vCards a CardDAV server returns, read by a reader of our own: the
// checks must say which line of a card breaks it, and which property a
// server lost, changed or only refolded when it stored a card.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "davdata/content_lines.h"
#include "davdata/property_compare.h"

namespace halvorn {

struct TVCard {
  std::string Version;        // "3.0" or "4.0"
  std::size_t BeginLine = 0;  // of its BEGIN:VCARD
  std::size_t EndLine = 0;    // of its END:VCARD
  // Every property between BEGIN and END (VERSION among them), in order.
  std::vector<TContentLine> Properties;
};

struct TVCardRead {
  std::vector<TVCard> Cards;          // every card of the text, in order; none on an error
  std::string Error;                  // "line 7: ...", empty when the text reads
  std::vector<std::string> Warnings;  // "line 3: ...", what was read leniently
  bool Ok() const { return Error.empty(); }
};

// Reads the vCards (RFC 6350 version 4.0, RFC 2426 version 3.0) of a text:
// BEGIN:VCARD and END:VCARD around each, no card inside another, exactly
// one VERSION of 3.0 or 4.0, FN in 4.0, N and FN in 3.0. Empty lines
// between cards are skipped; any other text outside a card is an error.
TVCardRead ReadVCards(std::string_view text);

// Whether the card a server gave back holds the properties that were sent,
// in any order and folding.
TPropertyCompare CompareVCards(const TVCard& sent, const TVCard& got);

// A vCard of the given version ("3.0" or "4.0") with the given UID, N, FN,
// an EMAIL and a TEL of two types (for a server to reorder). The UID as in
// EscapeTextValue.
std::string BuildTestVCard(std::string_view version, std::string_view uid);

}  // namespace halvorn
