#include "format/content_type.h"

#include "http/answer_head.h"

namespace halvorn {

std::string ContentTypeOf(const TLineList& headerLines) {
  // The answer that counts: a challenge's or an interim answer's type is not its body's.
  return HeadValue(FinalHead(headerLines), "Content-Type").value_or("");
}

}  // namespace halvorn
