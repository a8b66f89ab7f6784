#pragma once
// What the command line prints of a discovery walk: the steps with their
// verdicts and the collections found, as text or as one JSON document.
#include <string>
#include <string_view>

#include "discovery/discovery.h"
#include "format/report_pieces.h"

namespace halvorn::cli {

// A verdict's mark and server text made safe for a line (format/report_pieces.h).
using halvorn::Shown;
using halvorn::VerdictMark;

std::string DiscoveryText(const TDiscoveryResult& result);
std::string DiscoveryJson(const std::string& url, const TDiscoveryResult& result);

}  // namespace halvorn::cli
