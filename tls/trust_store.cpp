#include "tls/trust_store.h"

#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace halvorn {

namespace {

// What tells one version of a file from another.
std::string FileIdentity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return path;
  return path + '\n' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' + std::to_string(st.st_size) +
         ':' + std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec);
}

std::string RealPath(const std::string& path) {
  std::error_code error;
  const auto real = std::filesystem::canonical(path, error);
  return error ? std::string() : real.string();
}

// The system's hashed certificate directory when caFile is the system's
// default bundle (itself or through a link) and that directory exists; else
// empty. Both are the system's one trust list, written together.
std::string SystemDirectoryFor(const std::string& caFile) {
  // Another bundle (SSL_CERT_FILE naming a file of one's own) is read as named.
  const std::string real = RealPath(caFile);
  if (real.empty() || real != RealPath(X509_get_default_cert_file())) return {};
  const char* dirEnv = std::getenv(X509_get_default_cert_dir_env());
  const std::string dir = dirEnv && *dirEnv ? dirEnv : X509_get_default_cert_dir();
  std::error_code error;
  return std::filesystem::is_directory(dir, error) ? dir : std::string();
}

X509_STORE* LoadStore(const std::string& caFile) {
  X509_STORE* store = X509_STORE_new();
  if (!store) return nullptr;
  const std::string dir = SystemDirectoryFor(caFile);
  const bool loaded =
      dir.empty() ? X509_STORE_load_file(store, caFile.c_str()) == 1 : X509_STORE_load_path(store, dir.c_str()) == 1;
  if (!loaded) {
    X509_STORE_free(store);
    return nullptr;
  }
  return store;
}

}  // namespace

X509_STORE* SharedTrustStore(const std::string& caFile) {
  static std::mutex mutex;
  // Kept for the life of the process and never destroyed, so that no exit
  // handler frees the map under a store another thread still uses.
  static auto& stores = *new std::map<std::string, X509_STORE*>;
  const std::string key = FileIdentity(caFile);
  std::lock_guard lock(mutex);
  auto found = stores.find(key);
  if (found == stores.end()) {
    X509_STORE* store = LoadStore(caFile);
    if (!store) return nullptr;  // not kept: the next attempt reports the reason again
    found = stores.emplace(key, store).first;
  }
  X509_STORE_up_ref(found->second);
  return found->second;
}

}  // namespace halvorn
