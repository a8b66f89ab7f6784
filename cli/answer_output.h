#pragma once
// The answer written out as it arrives, in constant memory: the head as soon
// as it is complete, the body piece by piece, and with --json the rest of the
// document once the query has ended.
#include "cli/options.h"
#include "cli/output.h"
#include "format/json_writer.h"
#include "query/query.h"

namespace halvorn::cli {

class TAnswerOutput : public TQuerySink {
 public:
  TAnswerOutput(const TCliOptions& options, TOutput& out);
  void Head(std::uint32_t statusCode, const std::string& statusText, const TLineList& headerLines) override;
  bool Body(std::string_view bytes) override;
  // After the query: the end of the JSON document; nothing for plain output.
  void Finish(const TQueryResult& result);

 private:
  const TCliOptions& options_;
  TOutput& out_;
  bool headWritten_ = false;
  TJsonBodyPieces jsonBody_;
};

}  // namespace halvorn::cli
