/*
 * Loads servers.env into a map once per process and turns its entries into the gate and the URLs
 * that the integration tests use. The static in Get reads the file on first use, and later lookups
 * share that map. The URL helpers join the loopback address with a port entry; a missing entry
 * would leave the port empty, so RequireServer has to come first.
 */
#include "tests/integration/servers.h"

#include <cstdlib>
#include <fstream>

namespace halvorn::integration {

namespace {

bool UnderCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

}  // namespace

TServerEnv::TServerEnv() {
  // An empty variable counts as unset and falls back to the compiled-in folder. If the file can't
  // be opened, Loaded_ stays false and the map stays empty.
  const char* dir = std::getenv("HALVORN_INTEGRATION_STATE");
  File_ = std::string(dir != nullptr && *dir != '\0' ? dir : HALVORN_INTEGRATION_STATE) + "/servers.env";
  std::ifstream in(File_);
  if (!in) return;
  Loaded_ = true;
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first '=', so a value may hold more of them: a=b=c gives key a and value b=c.
    // Lines without one are skipped, and a repeated key keeps its last value.
    const auto eq = line.find('=');
    if (eq != std::string::npos) Values_[line.substr(0, eq)] = line.substr(eq + 1);
  }
}

const TServerEnv& TServerEnv::Get() {
  static const TServerEnv env;
  return env;
}

std::string TServerEnv::Value(const std::string& key) const {
  const auto it = Values_.find(key);
  return it == Values_.end() ? std::string() : it->second;
}

void RequireServer(const std::string& name) {
  const TServerEnv& env = TServerEnv::Get();
  std::string why;
  if (!env.Loaded()) {
    why = "no " + env.File() + ": the servers are started by ctest (integration_servers_start)";
  } else if (env.Value(name) != "ok") {
    why = name + " was not started (" + (env.Value(name).empty() ? "unknown" : env.Value(name)) +
          "); run scripts/install-deps.sh";
  } else {
    return;
  }
  // FAIL returns from this function, so the skip below is reached only outside CI.
  if (UnderCI()) {
    FAIL() << why;
  }
  GTEST_SKIP() << why;
}

std::string ApacheTest::HttpUrl(const std::string& path) {
  return "http://127.0.0.1:" + Env("apache_http_port") + path;
}

std::string ApacheTest::HttpsUrl(const std::string& path) {
  return "https://127.0.0.1:" + Env("apache_https_port") + path;
}

std::string RadicaleTest::Url(const std::string& path) { return "http://127.0.0.1:" + Env("radicale_port") + path; }

std::string RadicaleTest::BookUrl() { return Url("/" + Env("card_user") + "/" + Env("card_book") + "/"); }

std::string RadicaleTest::CalendarUrl() { return Url("/" + Env("card_user") + "/" + Env("radicale_calendar") + "/"); }

std::string RadicaleTest::TasksUrl() { return Url("/" + Env("card_user") + "/" + Env("radicale_tasks") + "/"); }

std::string RadicaleTest::ReadOnlyUrl() { return Url("/" + Env("card_user") + "/" + Env("radicale_readonly") + "/"); }

std::string XandikosDavTest::Url(const std::string& path) { return "http://127.0.0.1:" + Env("xandikos_port") + path; }

std::string TinyproxyTest::ProxyUrl(bool guarded, const std::string& userinfo) {
  return "http://" + (userinfo.empty() ? std::string() : userinfo + "@") +
         "127.0.0.1:" + Env(guarded ? "tinyproxy_auth_port" : "tinyproxy_port");
}

std::string LighttpdTest::Url(const std::string& path) { return "http://127.0.0.1:" + Env("lighttpd_port") + path; }

std::string NginxTest::Url(const std::string& path) {
  return "http://127.0.0.1:" + TServerEnv::Get().Value("nginx_port") + path;
}

}  // namespace halvorn::integration
