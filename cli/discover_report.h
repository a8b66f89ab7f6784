#pragma once
// What the command line prints of a discovery walk: the steps with their
// verdicts and the collections found, as text or as one JSON document.
#include <string>

#include "discovery/discovery.h"

namespace halvorn::cli {

std::string DiscoveryText(const TDiscoveryResult& result);
std::string DiscoveryJson(const std::string& url, const TDiscoveryResult& result);

}  // namespace halvorn::cli
