#pragma once
// The servers that scripts/integration-servers.sh started for this test run:
// ports, paths and credentials, read from the servers.env file it writes.
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace halvorn::integration {

class TServerEnv {
 public:
  // Read once from $HALVORN_INTEGRATION_STATE/servers.env (or the build's
  // default state folder).
  static const TServerEnv& Get();

  bool Loaded() const { return Loaded_; }
  const std::string& File() const { return File_; }
  // The value for the key, or empty when the file does not have it.
  std::string Value(const std::string& key) const;

 private:
  TServerEnv();
  std::string File_;
  bool Loaded_ = false;
  std::map<std::string, std::string> Values_;
};

// Marks the running test skipped (or, under CI=true, failed) unless the named
// server ("apache", "radicale", "lighttpd") was started. Call it from SetUp.
void RequireServer(const std::string& name);

class ApacheTest : public ::testing::Test {
 protected:
  void SetUp() override { RequireServer("apache"); }
  static std::string HttpUrl(const std::string& path);
  static std::string HttpsUrl(const std::string& path);
  static std::string Env(const std::string& key) { return TServerEnv::Get().Value(key); }
};

class RadicaleTest : public ::testing::Test {
 protected:
  void SetUp() override { RequireServer("radicale"); }
  static std::string Url(const std::string& path);
  // The address book's URL: /<user>/<book>/.
  static std::string BookUrl();
  // The user's calendars: events and to-dos with the known objects
  // (calendar_uids), to-dos only (tasks_uids), and one the user may only
  // read (readonly_uids); each /<user>/<name>/.
  static std::string CalendarUrl();
  static std::string TasksUrl();
  static std::string ReadOnlyUrl();
  static std::string Env(const std::string& key) { return TServerEnv::Get().Value(key); }
};

class LighttpdTest : public ::testing::Test {
 protected:
  void SetUp() override { RequireServer("lighttpd"); }
  static std::string Url(const std::string& path);
  static std::string Env(const std::string& key) { return TServerEnv::Get().Value(key); }
};

// Xandikos without authentication: the principal /user/ with an address book
// of xandikos_card_count cards and a calendar of the objects calendar_uids.
class XandikosDavTest : public ::testing::Test {
 protected:
  void SetUp() override { RequireServer("xandikos"); }
  static std::string Url(const std::string& path);
  static std::string BookUrl() { return Url(Env("xandikos_book")); }
  static std::string CalendarUrl() { return Url(Env("xandikos_calendar")); }
  static std::string Env(const std::string& key) { return TServerEnv::Get().Value(key); }
};

// nginx with dav and dav_ext: a share the tests may write to, below /share/.
class NginxTest : public ::testing::Test {
 protected:
  void SetUp() override { RequireServer("nginx"); }
  static std::string Url(const std::string& path);
};

// Apache behind tinyproxy: an open proxy and one that wants Basic credentials.
class TinyproxyTest : public ApacheTest {
 protected:
  void SetUp() override {
    RequireServer("apache");
    RequireServer("tinyproxy");
  }
  // "http://[user:password@]127.0.0.1:PORT" of the open or the guarded proxy.
  static std::string ProxyUrl(bool guarded, const std::string& userinfo = {});
};

}  // namespace halvorn::integration
