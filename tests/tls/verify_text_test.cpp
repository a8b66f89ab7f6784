/*
 * Checks the code-to-sentence mapping of VerifyResultText in two passes. A table first compares
 * chosen codes, including negative and extreme ones, with their exact text. A sweep over a range
 * of codes then counts how many have a sentence and how many sentences differ, which catches
 * changes to codes the table does not list.
 */
#include "tls/verify_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>

namespace halvorn {
namespace {

// Codes as OpenSSL 3 reports them from SSL_get_verify_result.
TEST(VerifyResultText, MapsOpenSslCodesToTheirSentences) {
  // Serves both as an expected value in the table and as the sweep's filter, so it must match the
  // fallback text exactly; with any other wording the sweep would count all 206 codes from -5 to
  // 200.
  const std::string undefined = "<undefined code>";
  const struct {
    std::int32_t code;
    std::string text;
  } cases[] = {
      {0, "The operation was successful."},
      {1, "Unspecified error"},
      {5, "The CRL signature could not be decrypted"},
      {7, "The signature of the certificate is invalid."},
      {8, "The signature of the certificate is invalid."},
      {9, "The certificate is not yet valid"},
      {10, "The certificate has expired"},
      {18,
       "The passed certificate is self-signed and the same certificate cannot be found in the list of trusted "
       "certificates."},
      {20, "The issuer certificate could not be found."},
      {21,
       "No signatures could be verified because the chain contains only one certificate and it is not self "
       "signed."},
      {22, undefined},
      {24, undefined},  // OpenSSL 3 reports an invalid CA as 79; 24 is now a missing issuer key
      {79, "A CA certificate is invalid."},
      {28, "The root CA is marked to reject the specified purpose."},
      {29, undefined},
      {32, undefined},
      {33, "Unable to get CRL issuer certificate."},
      {38, "Proxy path length constraint exceeded."},
      {39, "Key usage does not include digital signature."},
      {40, "Proxy certificates not allowed, please use -allow_proxy_certs."},
      {46, "RFC 3779 resource not subset of parent's resources."},
      {49, "Name constraints minimum and maximum not supported."},
      {50, undefined},
      {51, "Unsupported name constraint type."},
      {54, "CRL path validation error."},
      {55, "Path loop."},
      {56, "Suite B: certificate version invalid."},
      {61, "Suite B: cannot sign P-384 with P-256."},
      {62, "Hostname mismatch."},
      {63, "Email address mismatch."},
      {64, "IP address mismatch."},
      {65, undefined},
      {66, undefined},
      {72, "Proxy certificate subject is invalid."},
      {-1, undefined},
      {INT32_MIN, undefined},
      {INT32_MAX, undefined},
  };
  // Several rows expect the same fallback text, so the code is printed to tell which row failed.
  for (const auto& c : cases) EXPECT_EQ(VerifyResultText(c.code), c.text) << "code " << c.code;

  int with_text = 0;
  std::set<std::string> texts;
  for (std::int32_t code = -5; code <= 200; ++code) {
    const std::string text = VerifyResultText(code);
    if (text == undefined) continue;
    ++with_text;
    texts.insert(text);
  }
  // Giving one code a sentence while another loses its own leaves this total at 60; only a table
  // row can notice that.
  EXPECT_EQ(with_text, 60);
  EXPECT_EQ(texts.size(), 59u);  // 7 and 8 share one sentence
}

}  // namespace
}  // namespace halvorn
