// One fetch with THTTPSend as a whole process, for the transport benchmark.
// Usage: fetch_once URL EXPECTED_BYTES; exit 0 when Document holds exactly
// that many bytes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "http/httpsend.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  halvorn::THTTPSend http;
  http.Timeout = 10000;
  const bool ok = http.PerformRequest("GET", argv[1]);
  const auto expected = std::strtoull(argv[2], nullptr, 10);
  if (!ok || http.Document.Size() != expected) {
    std::fprintf(stderr, "fetch: ok=%d, %zu bytes, %llu expected\n", ok, http.Document.Size(), expected);
    return 1;
  }
  return 0;
}
