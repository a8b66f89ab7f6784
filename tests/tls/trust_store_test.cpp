// The trust store: a CA file is parsed once per process and shared, a
// changed file is read again, and the system's bundle is used through its
// hashed directory without reading its certificates up front.
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/fixtures/test_certs.h"
#include "tls/trust_store.h"

namespace halvorn {
namespace {

using testing::MakeCert;
using testing::PemBundle;
using testing::TestCert;

int LoadedObjects(X509_STORE* store) { return sk_X509_OBJECT_num(X509_STORE_get0_objects(store)); }

TEST(TrustStore, FileParsedOnceAndAgainWhenChanged) {
  char path[] = "/tmp/halvorn-trust-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const TestCert a = MakeCert({}), b = MakeCert({});
  std::ofstream(path) << PemBundle({&a});
  X509_STORE* first = SharedTrustStore(path);
  X509_STORE* again = SharedTrustStore(path);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, again);  // one parse for every connection of the process
  EXPECT_EQ(LoadedObjects(first), 1);
  std::ofstream(path) << PemBundle({&a, &b});
  X509_STORE* changed = SharedTrustStore(path);
  ASSERT_NE(changed, nullptr);
  EXPECT_NE(changed, first);
  EXPECT_EQ(LoadedObjects(changed), 2);
  std::ofstream(path) << "no certificates here\n";
  EXPECT_EQ(SharedTrustStore(path), nullptr);
  for (X509_STORE* store : {first, again, changed}) X509_STORE_free(store);
  std::remove(path);
}

TEST(TrustStore, SystemBundleThroughItsDirectory) {
  const std::string system = X509_get_default_cert_file();
  std::string dir = X509_get_default_cert_dir();
  if (::access(system.c_str(), R_OK) != 0 || ::access(dir.c_str(), R_OK) != 0)
    GTEST_SKIP() << "no system CA bundle and directory";
  X509_STORE* store = SharedTrustStore(system);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(LoadedObjects(store), 0);  // nothing read before a chain asks for an issuer
  X509_STORE_free(store);
}

}  // namespace
}  // namespace halvorn
