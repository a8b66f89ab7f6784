#pragma once
// Which schemes a query and a certificate check accept, and the one wording
// of the refusal that the window and the command line both show.
#include <string>
#include <string_view>

namespace halvorn {

enum class TSchemeUse { Query, CertCheck };

// Empty when a URL with this scheme (any case) may be used so; otherwise the
// sentence saying what is accepted.
std::string SchemeRefusal(std::string_view scheme, TSchemeUse use);

// The refusal as a message: "Invalid URL specified." then the sentence,
// separated by the given text (a blank line in the window, a space on the
// command line).
std::string InvalidUrlMessage(std::string_view refusal, std::string_view separator);

}  // namespace halvorn
