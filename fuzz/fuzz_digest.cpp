// Challenge reading and the Digest answer on arbitrary challenge lines.
#include <cstddef>
#include <cstdint>
#include <string>

#include "query/digest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"realm", "nonce", "qop", "algorithm", "opaque", "domain"}) {
    halvorn::ChallengeParam(name, line, true);
    halvorn::ChallengeParam(name, line, false);
  }
  halvorn::AuthScheme(line);
  halvorn::TLineList lines = halvorn::TextToLines(line);
  halvorn::FindHeaderLine("WWW-Authenticate:", lines, 0);
  halvorn::HTTPrequestType request;
  request.URL = "http://127.0.0.1/dav/a b?q";
  request.Username = "user";
  request.Password = "pass word";
  request.AuthEnabled = true;
  halvorn::DigestAuthorization(line, "PROPFIND", request);
  return 0;
}
