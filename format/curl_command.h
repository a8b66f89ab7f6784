#pragma once
// "Copy as Command": a curl command line that repeats a query's request.
#include <string>
#include <string_view>
#include <vector>

#include "http/exchange.h"

namespace halvorn {

// The text quoted for the shell: in single quotes, a quote as '\''; a text
// with control bytes (CR, tab, ...) as $'...' with those bytes escaped, which
// bash, zsh and ksh read (a plain POSIX sh such as dash does not).
std::string ShellQuote(std::string_view text);

// A curl command that sends what the first exchange sent: method, URL,
// header lines and body, over the same HTTP version. The body goes as
// --data-raw, so that a leading "@" stays text. Credentials become --user
// NAME with --digest or --basic as the exchanges answered, never the
// password: curl asks for it. The credential and Content-Length lines are
// left to curl; curl's own Accept line is switched off. Empty when the
// request cannot be written as a command (a body with NUL bytes, which no
// shell argument carries); refusal (when given) then says why.
std::string CurlCommand(const std::vector<TExchangeRecord>& exchanges, const std::string& username,
                        std::string* refusal = nullptr);

}  // namespace halvorn
