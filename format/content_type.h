#pragma once
// The Content-Type an answer's head names, which decides how its body is
// laid out.
#include <string>

#include "base/text.h"

namespace halvorn {

// The Content-Type of the answer that counts (after the last status line
// among the header lines); empty when it names none.
std::string ContentTypeOf(const TLineList& headerLines);

}  // namespace halvorn
