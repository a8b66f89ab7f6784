/*
 * Turns DER certificates into readable text with OpenSSL, and a DER chain into PEM.
 * SummarizeCertificate parses one certificate and passes it, or parts of it, to small helpers that
 * return strings of their own, so the X509 can be freed when it returns. The caller supplies the
 * time, which makes the validity wording depend only on the arguments. IssuedTo and Lines then
 * work from the filled fields alone, without touching OpenSSL.
 */
#include "certcheck/cert_summary.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "tls/cert_text.h"

namespace halvorn {
namespace {

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};

// Takes over the BIO and frees it, so callers must not use it afterwards. The text is copied first
// because data points into the BIO's own memory.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string text(data, size > 0 ? static_cast<std::size_t>(size) : 0);
  BIO_free(bio);
  return text;
}

std::string NameLine(const X509_NAME* name) {
  BIO* bio = BIO_new(BIO_s_mem());
  // One line, UTF-8 shown as text.
  X509_NAME_print_ex(bio, name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
  return BioText(bio);
}

// A null or malformed time gives a fixed text rather than an error, so the other fields are still
// filled.
std::string TimeText(const ASN1_TIME* time) {
  std::tm tm{};
  if (!time || ASN1_TIME_to_tm(time, &tm) != 1) return "(unreadable)";
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

// Whole days from `from` to `to` (negative when to is earlier), 0 when unreadable.
std::int64_t DaysBetween(const ASN1_TIME* from, const ASN1_TIME* to) {
  // Days and seconds come back with the same sign, so dropping the seconds rounds towards zero: 36
  // hours ahead gives 1, 36 hours ago gives -1, and 5 hours either way gives 0.
  int days = 0, seconds = 0;
  if (!from || !to || ASN1_TIME_diff(&days, &seconds, from, to) != 1) return 0;
  return days;
}

std::string Days(std::int64_t count) { return std::to_string(count) + (count == 1 || count == -1 ? " day" : " days"); }

// Takes the first CN when the name has several, converted to UTF-8 from whatever string type it
// was stored in. No CN and a failed conversion both give an empty string, which IssuedTo takes as
// the cue to use the alternative names.
std::string CommonName(const X509_NAME* name) {
  const int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (at < 0) return {};
  unsigned char* utf8 = nullptr;
  const int size = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
  if (size < 0) return {};
  std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(size));
  OPENSSL_free(utf8);
  return text;
}

// Each name gets a prefix for its kind; IssuedTo relies on the exact "DNS:" spelling. Without the
// extension the pointer is null, the loop does not run and the list stays empty.
TLineList AltNames(X509* cert) {
  TLineList names;
  auto* general = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; general && i < sk_GENERAL_NAME_num(general); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(general, i);
    switch (name->type) {
      case GEN_DNS:
        names.push_back("DNS:" + EscapedIa5Text(name->d.dNSName));
        break;
      case GEN_EMAIL:
        names.push_back("email:" + EscapedIa5Text(name->d.rfc822Name));
        break;
      case GEN_URI:
        names.push_back("URI:" + EscapedIa5Text(name->d.uniformResourceIdentifier));
        break;
      case GEN_IPADD: {
        const std::string bytes(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.iPAddress)),
                                static_cast<std::size_t>(ASN1_STRING_length(name->d.iPAddress)));
        char address[INET6_ADDRSTRLEN] = "";
        // The length alone tells the family: 4 bytes are IPv4, 16 are IPv6. Any other length adds
        // no line.
        const int family = bytes.size() == 4 ? AF_INET : bytes.size() == 16 ? AF_INET6 : 0;
        if (family && inet_ntop(family, bytes.data(), address, sizeof address))
          names.push_back(std::string("IP:") + address);
        break;
      }
      default:
        names.push_back("(other name)");
        break;
    }
  }
  GENERAL_NAMES_free(general);
  return names;
}

std::string PublicKey(X509* cert) {
  // Borrowed from the certificate, so it must not be freed here.
  EVP_PKEY* key = X509_get0_pubkey(cert);
  if (!key) return "(unreadable)";
  const int bits = EVP_PKEY_get_bits(key);
  std::string type;
  switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
      type = "RSA";
      break;
    case EVP_PKEY_DSA:
      type = "DSA";
      break;
    case EVP_PKEY_ED25519:
      type = "Ed25519";
      break;
    case EVP_PKEY_ED448:
      type = "Ed448";
      break;
    case EVP_PKEY_EC: {
      char group[80] = "";
      type = "EC";
      if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr) == 1) {
        // The NIST name is preferred where the curve has one: prime256v1 reads "EC P-256, 256
        // bits", while secp256k1 has none and keeps its own name. If the group cannot be read, the
        // type stays plain "EC".
        const int nid = OBJ_sn2nid(group);
        const char* nist = nid != NID_undef ? EC_curve_nid2nist(nid) : nullptr;
        type += std::string(" ") + (nist ? nist : group);
      }
      break;
    }
    default: {
      const char* name = OBJ_nid2sn(EVP_PKEY_get_base_id(key));
      type = name ? name : "unknown";
    }
  }
  return type + ", " + std::to_string(bits) + " bits";
}

}  // namespace

// The subject's CN wins; otherwise the first DNS name is used without its four-character prefix,
// so "DNS:example.org" gives "example.org". Empty when there is neither.
std::string TCertSummary::IssuedTo() const {
  if (!CommonName.empty()) return CommonName;
  for (const std::string& name : AltNames)
    if (name.starts_with("DNS:")) return name.substr(4);
  return {};
}

TLineList TCertSummary::Lines() const {
  std::string names;
  for (const std::string& name : AltNames) names += (names.empty() ? "" : ", ") + name;
  return {
      "Valid From: " + NotBefore,   "Valid Until: " + NotAfter,
      "Validity: " + ValidityWords, "Alternative Names: " + (names.empty() ? std::string("(none)") : names),
      "Public Key: " + PublicKey,   "Signature Algorithm: " + SignatureAlgorithm,
  };
}

TCertSummary SummarizeCertificate(std::string_view der, std::time_t now) {
  TCertSummary summary;
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  // d2i_X509 advances the pointer it is given, hence the separate variable.
  std::unique_ptr<X509, X509Free> cert(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())));
  if (!cert) return summary;
  // Says only that the DER parsed; an expired certificate has it set too.
  summary.Valid = true;
  summary.Subject = NameLine(X509_get_subject_name(cert.get()));
  summary.Issuer = NameLine(X509_get_issuer_name(cert.get()));
  summary.CommonName = CommonName(X509_get_subject_name(cert.get()));
  const ASN1_TIME* notBefore = X509_get0_notBefore(cert.get());
  const ASN1_TIME* notAfter = X509_get0_notAfter(cert.get());
  summary.NotBefore = TimeText(notBefore);
  summary.NotAfter = TimeText(notAfter);
  ASN1_TIME* at = ASN1_TIME_set(nullptr, now);
  summary.DaysLeft = DaysBetween(at, notAfter);
  // The times themselves are compared because DaysLeft is 0 on both sides of the end: 5 hours
  // before it the text is "0 days left", 5 hours after it "Expired today".
  if (X509_cmp_time(notBefore, &now) > 0) {
    summary.ValidityWords =
        "Not yet valid: it starts on " + summary.NotBefore + ", in " + Days(DaysBetween(at, notBefore));
  } else if (X509_cmp_time(notAfter, &now) < 0) {
    // DaysLeft is zero or negative here, so the sign is turned for the wording: -3 becomes "3 days
    // ago".
    const std::int64_t ago = -summary.DaysLeft;
    summary.ValidityWords =
        "Expired " + (ago == 0 ? std::string("today") : Days(ago) + " ago") + ", on " + summary.NotAfter;
  } else {
    summary.ValidityWords = Days(summary.DaysLeft) + " left";
  }
  ASN1_TIME_free(at);
  summary.AltNames = AltNames(cert.get());
  summary.PublicKey = PublicKey(cert.get());
  const char* signature = OBJ_nid2ln(X509_get_signature_nid(cert.get()));
  summary.SignatureAlgorithm = signature ? signature : "unknown";
  summary.Text = CertificatePrintout(cert.get());
  return summary;
}

// Writes the certificates one after another in the order given, leaving out entries that do not
// parse. An empty list gives an empty string.
std::string CertificatesPem(const TLineList& chainDer) {
  BIO* bio = BIO_new(BIO_s_mem());
  for (const std::string& der : chainDer) {
    const auto* data = reinterpret_cast<const unsigned char*>(der.data());
    const std::unique_ptr<X509, X509Free> cert(d2i_X509(nullptr, &data, static_cast<long>(der.size())));
    if (cert) PEM_write_bio_X509(bio, cert.get());
  }
  // BioText also frees the BIO.
  return BioText(bio);
}

}  // namespace halvorn
