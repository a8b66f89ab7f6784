#pragma once
// What the command line prints of a discovery walk: the steps with their
// verdicts and the collections found, as text or as one JSON document.
#include <string>
#include <string_view>

#include "discovery/discovery.h"

namespace halvorn::cli {

// "ok", "WARNING", "FAILURE" or "n/a": a verdict's mark at the start of a line.
std::string VerdictMark(TVerdictLevel level);

// Server text on a line of its own kind: a control byte shows as "\XX", so
// that no line break or terminal sequence a server sends can start a verdict
// or a collection line of its own making.
std::string Shown(std::string_view text);

std::string DiscoveryText(const TDiscoveryResult& result);
std::string DiscoveryJson(const std::string& url, const TDiscoveryResult& result);

}  // namespace halvorn::cli
