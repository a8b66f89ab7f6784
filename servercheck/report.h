#pragma once
// The reports of a server check, for the command line and the window's
// Save Report: a line per check and a summary, one JSON document, or a
// JUnit XML file for CI. Credentials in URLs are masked.
#include <string>

#include "servercheck/server_check.h"

namespace halvorn {

// "FAILURE webdav.get.range URL: words (rule)", ending in LF.
std::string CheckLine(const TCheckResult& result);
// The count of each verdict and the most likely cause.
std::string CheckSummary(const TServerCheckResult& result);
// Everything as one JSON document, ending in LF.
std::string CheckJson(const TServerCheckResult& result);
// One testsuite per group, one testcase per check and target.
std::string CheckJUnit(const TServerCheckResult& result);
// The lines of every check, the summary and, when the scratch collection
// stayed, ScratchLeftText on a line of its own: what the command line prints.
std::string CheckText(const TServerCheckResult& result);
// "the scratch collection URL was left behind: ..." in words, for the last
// line a user sees; empty when nothing was left.
std::string ScratchLeftText(const TServerCheckResult& result);

}  // namespace halvorn
