#pragma once
// Where an answer goes as it is read, for callers that pass the body on
// (to a terminal, a file, a pipe) instead of keeping all of it.
#include <cstddef>
#include <string_view>

namespace halvorn {

class THTTPSend;

class TAnswerSink {
 public:
  virtual ~TAnswerSink() = default;
  // The answer's head is complete (the transport's Headers and ResultCode).
  // True: the body goes to Body() as it arrives and is not kept in Document.
  virtual bool Head(const THTTPSend& http) = 0;
  // The next bytes of the body. False when they could not be taken: the
  // exchange ends there.
  virtual bool Body(std::string_view bytes) = 0;
};

// The most a passed-on body holds in memory at once.
inline constexpr std::size_t kPassOnPiece = std::size_t{1} << 20;

}  // namespace halvorn
