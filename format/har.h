#pragma once
// HAR 1.2: exchanges as the HTTP Archive format that browsers' tools and
// proxies read, so that an exchange can be handed to a colleague. Secrets
// are masked as everywhere else (http/credential_mask.h); what was not
// recorded is written as the format's "not available" (-1), never guessed.
#include <span>
#include <string>
#include <string_view>

#include "http/exchange.h"

namespace halvorn {

struct THarEntry {
  const TExchangeRecord* Exchange = nullptr;
  // The answer's body as kept; when BodyKept is false the entry says the
  // body was not kept instead of showing one.
  std::string_view ResponseBody;
  bool BodyKept = false;
};

// The whole HAR document ({"log": ...}) for the entries, in their order.
std::string HarDocument(std::span<const THarEntry> entries, std::string_view creatorVersion);

}  // namespace halvorn
