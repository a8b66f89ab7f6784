#pragma once
// What the command line prints of a server check: a line per check and a
// summary, one JSON document, or a JUnit XML file for CI.
#include <string>

#include "servercheck/server_check.h"

namespace halvorn::cli {

// "FAILURE webdav.get.range URL: words (rule)", ending in LF.
std::string CheckLine(const TCheckResult& result);
// The count of each verdict and the most likely cause.
std::string CheckSummary(const TServerCheckResult& result);
// Everything as one JSON document, ending in LF.
std::string CheckJson(const TServerCheckResult& result);
// One testsuite per group, one testcase per check and target.
std::string CheckJUnit(const TServerCheckResult& result);

}  // namespace halvorn::cli
