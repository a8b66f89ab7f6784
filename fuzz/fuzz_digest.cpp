// The challenge reader and the answers on arbitrary response heads: the
// query engine's helpers and the strongest answer, whose value never holds a
// line break (it goes into a header line of its own).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/auth.h"
#include "query/digest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"realm", "nonce", "qop", "algorithm", "opaque", "domain"}) {
    halvorn::ChallengeParam(name, text, true);
  }
  halvorn::AuthScheme(text);
  const halvorn::TLineList lines = halvorn::TextToLines(text);
  halvorn::FindHeaderLine("WWW-Authenticate:", lines, 0);

  const halvorn::TChallengeList challenges = halvorn::ResponseChallenges(lines);
  for (const auto& challenge : challenges) {
    if (challenge.Scheme.empty() && challenge.Params.empty()) std::abort();
  }
  const std::string answer = halvorn::AnswerChallenges(
      challenges, {"PROPFIND", "/dav/a b?q", "<x/>", "user", "pass word"}, "0123456789abcdef");
  if (!answer.empty() && !answer.starts_with("Digest ") && !answer.starts_with("Basic ")) std::abort();
  if (answer.find_first_of("\r\n") != std::string::npos) std::abort();

  halvorn::HTTPrequestType request;
  request.URL = "http://127.0.0.1/dav/a b?q";
  request.Username = "user";
  request.Password = "pass word";
  request.AuthEnabled = true;
  halvorn::DigestAuthorizationWithClientNonce(text, "PROPFIND", request, "0123456789abcdef");
  return 0;
}
