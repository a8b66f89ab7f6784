/*
 * Turns certificate data into text through OpenSSL's printers, each writing to a memory BIO that
 * is then copied into a string. For a whole certificate, the alternative names are decoded from a
 * duplicate, escaped, encoded back and only then printed, so the caller's certificate is never
 * altered. Null input gives an empty string.
 */
#include "tls/cert_text.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace halvorn {

namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};

template <typename Print>
std::string Printed(Print print) {
  const std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  // Zero passes: ASN1_STRING_print_ex returns the length written, and an empty value has length 0.
  if (!bio || print(bio.get()) < 0) return {};
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // The bytes belong to the BIO, so they are copied before it is freed on return.
  return std::string(data, size > 0 ? static_cast<std::size_t>(size) : 0);
}

// Escapes the IA5 values of the names in place; true when any changed.
bool EscapeNames(GENERAL_NAMES* names) {
  bool changed = false;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    // The type says which union member is valid; other kinds, such as IP addresses, are skipped.
    ASN1_IA5STRING* value = name->type == GEN_DNS     ? name->d.dNSName
                            : name->type == GEN_EMAIL ? name->d.rfc822Name
                            : name->type == GEN_URI   ? name->d.uniformResourceIdentifier
                                                      : nullptr;
    if (!value) continue;
    const std::string escaped = EscapedIa5Text(value);
    const std::string_view raw(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                               static_cast<std::size_t>(ASN1_STRING_length(value)));
    if (escaped == raw) continue;
    // Copies the new bytes and may release the old buffer, so raw must not be used afterwards. CR
    // LF becomes \0D\0A, 2 bytes growing to 6.
    ASN1_STRING_set(value, escaped.data(), static_cast<int>(escaped.size()));
    changed = true;
  }
  return changed;
}

}  // namespace

std::string EscapedIa5Text(const ASN1_STRING* value) {
  if (!value) return {};
  return Printed(
      [value](BIO* bio) { return ASN1_STRING_print_ex(bio, value, ASN1_STRFLGS_ESC_CTRL | ASN1_STRFLGS_ESC_MSB); });
}

std::string CertificatePrintout(const X509* cert) {
  if (!cert) return {};
  // OpenSSL prints these values byte for byte, so it is given a copy that
  // holds them escaped; the rest, the signature too, stays as it came.
  std::unique_ptr<X509, X509Free> copy(X509_dup(cert));
  if (!copy) return {};
  for (const int nid : {NID_subject_alt_name, NID_issuer_alt_name}) {
    int critical = 0;
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(copy.get(), nid, &critical, nullptr));
    // The decoded names are separate from the copy, so changes show only once encoded back, with
    // the critical flag kept. The list still has to be freed here.
    if (names && EscapeNames(names)) X509_add1_ext_i2d(copy.get(), nid, names, critical, X509V3_ADD_REPLACE);
    GENERAL_NAMES_free(names);
  }
  return Printed([&copy](BIO* bio) { return X509_print(bio, copy.get()); });
}

}  // namespace halvorn
