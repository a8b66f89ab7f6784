/*
 * Turns a numeric certificate verification result into a fixed English sentence by searching a
 * constant table of code and text pairs. The table takes only the constants from the OpenSSL
 * header. The lookup calls no OpenSSL function, so it needs no library setup, certificate or
 * connection. Nothing here changes after compilation, so calls don't depend on one another or on
 * their order, and several threads may look up codes at once. Supporting another code takes just
 * one more row, since the search has no knowledge of particular codes.
 */
#include "tls/verify_text.h"

#include <openssl/x509_vfy.h>

#include <utility>

namespace halvorn {

namespace {

// Keyed by the constant whose meaning each sentence states, so the table
// follows the codes OpenSSL really reports.
constexpr std::pair<std::int32_t, const char*> kTexts[] = {
    {X509_V_OK, "The operation was successful."},
    {X509_V_ERR_UNSPECIFIED, "Unspecified error"},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, "The issuer certificate of a looked up certificate could not be found."},
    {X509_V_ERR_UNABLE_TO_GET_CRL, "The CRL of a certificate could not be found."},
    {X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE, "The certificate signature could not be decrypted."},
    {X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE, "The CRL signature could not be decrypted"},
    {X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY,
     "The public key in the certificate SubjectPublicKeyInfo could not be read."},
    {X509_V_ERR_CERT_SIGNATURE_FAILURE, "The signature of the certificate is invalid."},
    {X509_V_ERR_CRL_SIGNATURE_FAILURE, "The signature of the certificate is invalid."},
    {X509_V_ERR_CERT_NOT_YET_VALID, "The certificate is not yet valid"},
    {X509_V_ERR_CERT_HAS_EXPIRED, "The certificate has expired"},
    {X509_V_ERR_CRL_NOT_YET_VALID, "The CRL is not yet valid."},
    {X509_V_ERR_CRL_HAS_EXPIRED, "The CRL has expired."},
    {X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD, "The certificate notBefore field contains an invalid time."},
    {X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD, "The certificate notAfter field contains an invalid time."},
    {X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD, "The CRL lastUpdate field contains an invalid time."},
    {X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD, "The CRL nextUpdate field contains an invalid time."},
    {X509_V_ERR_OUT_OF_MEM, "An error occurred trying to allocate memory."},
    {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT,
     "The passed certificate is self-signed and the same certificate cannot be found in the list of trusted "
     "certificates."},
    {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN,
     "The certificate chain could be built up using the untrusted certificates but the root could not be found "
     "locally."},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "The issuer certificate could not be found."},
    {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE,
     "No signatures could be verified because the chain contains only one certificate and it is not self signed."},
    {X509_V_ERR_CERT_REVOKED, "The certificate has been revoked."},
    {X509_V_ERR_INVALID_CA, "A CA certificate is invalid."},
    {X509_V_ERR_PATH_LENGTH_EXCEEDED, "The basicConstraints pathlength parameter has been exceeded."},
    {X509_V_ERR_INVALID_PURPOSE, "The supplied certificate cannot be used for the specified purpose."},
    {X509_V_ERR_CERT_UNTRUSTED, "The root CA is not marked as trusted for the specified purpose."},
    {X509_V_ERR_CERT_REJECTED, "The root CA is marked to reject the specified purpose."},
    {X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER, "Unable to get CRL issuer certificate."},
    {X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION, "Unhandled critical extension."},
    {X509_V_ERR_KEYUSAGE_NO_CRL_SIGN, "Key usage does not include CRL signing."},
    {X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION, "Unhandled critical CRL extension."},
    {X509_V_ERR_INVALID_NON_CA, "Invalid non-CA certificate has CA markings."},
    {X509_V_ERR_PROXY_PATH_LENGTH_EXCEEDED, "Proxy path length constraint exceeded."},
    {X509_V_ERR_PROXY_SUBJECT_NAME_VIOLATION, "Proxy certificate subject is invalid."},
    {X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE, "Key usage does not include digital signature."},
    {X509_V_ERR_PROXY_CERTIFICATES_NOT_ALLOWED, "Proxy certificates not allowed, please use -allow_proxy_certs."},
    {X509_V_ERR_INVALID_EXTENSION, "Invalid or inconsistent certificate extension."},
    {X509_V_ERR_INVALID_POLICY_EXTENSION, "Invalid or inconsistent certificate policy extension."},
    {X509_V_ERR_NO_EXPLICIT_POLICY, "No explicit policy."},
    {X509_V_ERR_DIFFERENT_CRL_SCOPE, "Different CRL scope."},
    {X509_V_ERR_UNSUPPORTED_EXTENSION_FEATURE, "Unsupported extension feature."},
    {X509_V_ERR_UNNESTED_RESOURCE, "RFC 3779 resource not subset of parent's resources."},
    {X509_V_ERR_PERMITTED_VIOLATION, "Permitted subtree violation."},
    {X509_V_ERR_EXCLUDED_VIOLATION, "Excluded subtree violation."},
    {X509_V_ERR_SUBTREE_MINMAX, "Name constraints minimum and maximum not supported."},
    {X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE, "Unsupported name constraint type."},
    {X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX, "Unsupported or invalid name constraint syntax."},
    {X509_V_ERR_UNSUPPORTED_NAME_SYNTAX, "Unsupported or invalid name syntax."},
    {X509_V_ERR_CRL_PATH_VALIDATION_ERROR, "CRL path validation error."},
    {X509_V_ERR_PATH_LOOP, "Path loop."},
    {X509_V_ERR_SUITE_B_INVALID_VERSION, "Suite B: certificate version invalid."},
    {X509_V_ERR_SUITE_B_INVALID_ALGORITHM, "Suite B: invalid public key algorithm."},
    {X509_V_ERR_SUITE_B_INVALID_CURVE, "Suite B: invalid ECC curve."},
    {X509_V_ERR_SUITE_B_INVALID_SIGNATURE_ALGORITHM, "Suite B: invalid signature algorithm."},
    {X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED, "Suite B: curve not allowed for this LOS."},
    {X509_V_ERR_SUITE_B_CANNOT_SIGN_P_384_WITH_P_256, "Suite B: cannot sign P-384 with P-256."},
    {X509_V_ERR_HOSTNAME_MISMATCH, "Hostname mismatch."},
    {X509_V_ERR_EMAIL_MISMATCH, "Email address mismatch."},
    {X509_V_ERR_IP_ADDRESS_MISMATCH, "IP address mismatch."},
};

}  // namespace

// Compares the code with the table keys from the top and copies the matching sentence into a new
// string. The caller owns that string and may change it without touching the table. Any value is
// accepted, including negative ones, because the code is only compared and never used as an array
// index. Building the string may allocate, so running out of memory shows up as an exception and
// not as the fallback text.
std::string VerifyResultText(std::int32_t code) {
  // A linear scan lets the rows stand in any order and leaves gaps between codes harmless. The
  // cost grows with the table, which is small. Binding by reference avoids copying each pair.
  for (const auto& [key, text] : kTexts) {
    // The first match ends the search, so if two rows shared a key the later one would never be
    // reached. For example, X509_V_OK is 0 and matches on the first row, while an expired
    // certificate gives 10 and passes ten rows before matching the eleventh. The return builds a
    // std::string from the row's pointer, so no row may hold a null text.
    if (key == code) return text;
  }
  // Reached only after every row has failed to match, for instance with -1. The result is
  // therefore never empty, and a caller can log or show it without a separate check. Callers that
  // must tell success from failure should test the code itself, not this text.
  return "<undefined code>";
}

}  // namespace halvorn
