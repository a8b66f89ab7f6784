#pragma once
// "Copy as Command": a curl command line that repeats a query's request.
#include <string>
#include <string_view>
#include <vector>

#include "http/exchange.h"

namespace halvorn {

// The text quoted for a POSIX shell: in single quotes, a quote as '\''.
std::string ShellQuote(std::string_view text);

// A curl command that sends what the first exchange sent: method, URL,
// header lines and body, over the same HTTP version. Credentials become
// --user NAME with --digest (when a Digest retry followed) or --basic, never
// the password: curl asks for it. The Authorization and Content-Length lines
// are left to curl; curl's own Accept line is switched off.
std::string CurlCommand(const std::vector<TExchangeRecord>& exchanges, const std::string& username);

}  // namespace halvorn
