#pragma once
// The certificates TLS connections trust, loaded once per process for each
// source and shared by every connection: the queries and the certificate
// check. The system's own bundle is used through its hashed certificate
// directory, which OpenSSL reads only for the issuers a chain needs, instead
// of parsing every certificate of the bundle on each run.
#include <string>

typedef struct x509_store_st X509_STORE;

namespace halvorn {

// A new reference to the store for this PEM file (the caller frees it with
// X509_STORE_free); nullptr, with OpenSSL's reason on its error queue, when
// the file cannot be loaded. A file changed since it was loaded is loaded again.
X509_STORE* SharedTrustStore(const std::string& caFile);

}  // namespace halvorn
