#include "cli/answer_output.h"

#include "cli/report.h"

namespace halvorn::cli {

TAnswerOutput::TAnswerOutput(const TCliOptions& options, TOutput& out) : options_(options), out_(out) {
  if (options_.Json) out_.Write(QueryJsonStart(options_));
}

void TAnswerOutput::Head(std::uint32_t statusCode, const std::string& statusText, const TLineList& headerLines) {
  headWritten_ = true;
  if (options_.Json) {
    out_.Write(QueryJsonHead(statusCode, statusText, headerLines));
  } else if (options_.Part != TPart::Body) {
    out_.Write(HeadText(headerLines));
  }
  // Whoever reads the output sees the head before the body has arrived.
  out_.Flush();
}

bool TAnswerOutput::Body(std::string_view bytes) {
  if (options_.Part == TPart::Headers && !options_.Json) return !out_.Failed();
  // Each piece goes out whole as it came: a reader of a slow answer sees it grow.
  return out_.Write(options_.Json ? jsonBody_.Add(bytes) : bytes) && out_.Flush();
}

void TAnswerOutput::Finish(const TQueryResult& result) {
  if (options_.Json) {
    out_.Write(jsonBody_.Finish());
    out_.Write(QueryJsonEnd(result, headWritten_));
  } else if (!headWritten_ && options_.Part != TPart::Body) {
    // A head cut short never came to Head: what came of it, and no empty
    // line, since none came.
    out_.Write(LinesToText(result.HeaderLines));
  }
  out_.Flush();
}

}  // namespace halvorn::cli
