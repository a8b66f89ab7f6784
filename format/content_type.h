#pragma once
// The Content-Type an answer's head names, which decides how its body is
// laid out.
#include <string>

#include "base/text.h"

namespace halvorn {

// The value of the last Content-Type line among header lines; empty when none.
std::string ContentTypeOf(const TLineList& headerLines);

}  // namespace halvorn
