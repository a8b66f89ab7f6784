// The history: what a run kept comes back after a restart, bounded, and
// the file never holds a secret of the exchanges that used one.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "format/history_store.h"
#include "http/auth.h"

namespace halvorn {
namespace {

std::string Folder() {
  char path[] = "/tmp/halvorn-history-XXXXXX";
  return ::mkdtemp(path) ? std::string(path) : std::string("/tmp");
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TExchangeRecord Exchange(const std::string& url, const std::string& head, TLineList answer, std::uint64_t bodySize) {
  TExchangeRecord e;
  e.Method = "PROPFIND";
  e.Url = url;
  e.RequestHead = head;
  e.ResponseHead = std::move(answer);
  e.BodySize = bodySize;
  e.Times.Total = 12.5;
  e.Started = std::chrono::system_clock::time_point(std::chrono::milliseconds(1767400000123));
  return e;
}

TEST(HistoryStore, SecretsNeverReachTheFileAndEntriesComeBack) {
  const std::string path = Folder() + "/history.json";
  const std::string basic = BasicCredentials("alice", "basic-secret");
  const std::string head =
      "PROPFIND /dav/ HTTP/1.1\r\nHost: h\r\nAuthorization: Basic " + basic +
      "\r\nProxy-Authorization: Basic cHJveHk6cHJveHktc2VjcmV0\r\nCookie: sid=cookie-secret\r\n\r\n";
  const std::string binary("\x00\xff\r\n", 4);
  {
    THistoryStore store(path);
    const std::uint64_t group = store.NewGroup();
    store.Add(Exchange("http://alice:url-secret@h/dav/", head,
                       {"HTTP/1.1 207 Multi-Status", "Set-Cookie: sid=set-secret; HttpOnly", "Content-Length: 4"}, 4),
              "<m/>", group, "Discover http://h/");
    store.Add(Exchange("http://h/bin", "GET /bin HTTP/1.0\r\n\r\n", {"HTTP/1.0 200 OK"}, binary.size()), binary);
    ASSERT_EQ(store.Save(), "");
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string file = FileText(path);
  // The entries' texts joined as the JSON library writes the whole document.
  EXPECT_EQ(nlohmann::json::parse(file).dump() + "\n", file);
  for (const std::string secret :
       {std::string("basic-secret"), basic, std::string("cHJveHk6cHJveHktc2VjcmV0"), std::string("cookie-secret"),
        std::string("url-secret"), std::string("set-secret"), Base64("url-secret"), Base64("cookie-secret")})
    EXPECT_EQ(file.find(secret), std::string::npos) << secret;

  THistoryStore again(path);
  ASSERT_EQ(again.Load(), "");
  ASSERT_EQ(again.Entries().size(), 2u);
  const THistoryEntry& first = again.Entries()[0];
  EXPECT_EQ(first.Exchange.Url, "http://alice:****@h/dav/");
  EXPECT_NE(first.Exchange.RequestHead.find("Authorization: Basic ****\r\n"), std::string::npos);
  EXPECT_NE(first.Exchange.RequestHead.find("Cookie: ****\r\n"), std::string::npos);
  EXPECT_EQ(first.Exchange.ResponseHead[1], "Set-Cookie: ****");
  EXPECT_EQ(first.GroupLabel, "Discover http://h/");
  EXPECT_NE(first.Group, 0u);
  EXPECT_EQ(first.Body, "<m/>");
  EXPECT_EQ(first.Exchange.Times.Total, 12.5);
  EXPECT_EQ(first.Exchange.Started, std::chrono::system_clock::time_point(std::chrono::milliseconds(1767400000123)));
  EXPECT_EQ(again.Entries()[1].Body, binary);  // bytes that are not text come back whole
  // Ids go on after a restart.
  EXPECT_GT(again.Add(Exchange("http://h/", "GET / HTTP/1.0\r\n\r\n", {}, 0), ""), again.Entries()[1].Id);
}

TEST(HistoryStore, BoundedByCountBytesAndKeptBodies) {
  THistoryStore store;  // in memory only: nothing on disk
  for (std::size_t i = 0; i < kHistoryEntries + 20; ++i)
    store.Add(Exchange("http://h/" + std::to_string(i), "GET / HTTP/1.0\r\n\r\n", {}, 0), "");
  EXPECT_EQ(store.Entries().size(), kHistoryEntries);
  EXPECT_EQ(store.Entries().front().Exchange.Url, "http://h/20");  // the oldest went first
  EXPECT_EQ(store.Save(), "");

  const std::string big(kHistoryKeptBody + 1, 'x');
  store.Add(Exchange("http://h/big", "GET /big HTTP/1.0\r\n\r\n", {}, big.size()), big);
  const THistoryEntry& entry = store.Entries().back();
  EXPECT_FALSE(entry.BodyKept);
  EXPECT_EQ(entry.Body, "");
  EXPECT_EQ(entry.BodySize, big.size());
  EXPECT_EQ(entry.BodySha256, Sha256Hex(big));
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // Kept bodies up to the byte bound: 70 bodies of 1 MiB do not all stay.
  const std::string mib(kHistoryKeptBody, 'y');
  for (int i = 0; i < 70; ++i) store.Add(Exchange("http://h/m", "GET /m HTTP/1.0\r\n\r\n", {}, mib.size()), mib);
  EXPECT_LE(store.Bytes(), kHistoryBytes);
  EXPECT_LT(store.Entries().size(), 70u);

  std::string error;
  store.Remove(store.Entries().back().Id);
  store.Clear();
  EXPECT_TRUE(store.Entries().empty());
  EXPECT_EQ(store.Bytes(), 0u);
}

// Bodies over 1 MiB are held whole in memory for the last two answers of
// one method and URL, so that Compare has them; never in the file.
TEST(HistoryStore, HoldsTheLastTwoLargeBodiesOfAUrlInMemoryOnly) {
  const std::string path = Folder() + "/history.json";
  THistoryStore store(path);
  const auto add = [&](const std::string& url, std::size_t size, char fill) {
    const std::string body(size, fill);
    store.Add(Exchange(url, "GET / HTTP/1.0\r\n\r\n", {"HTTP/1.0 200 OK"}, size), body);
    return &store.Entries().back();
  };
  const std::size_t two = 2 * kHistoryKeptBody;
  add("http://h/a", two, 'a');
  add("http://h/a", two, 'b');
  add("http://h/a", two, 'c');
  add("http://h/other", two, 'o');
  const auto& e = store.Entries();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_FALSE(e[0].HeldBody);  // a third of /a: gone
  ASSERT_TRUE(e[1].HeldBody && e[2].HeldBody && e[3].HeldBody);
  EXPECT_EQ(*e[2].HeldBody, std::string(two, 'c'));
  EXPECT_FALSE(e[2].BodyKept);  // for the file it is size and hash
  EXPECT_EQ(e[2].BodySha256, Sha256Hex(*e[2].HeldBody));
  // Past 16 MiB nothing is held; the bound holds across URLs.
  EXPECT_FALSE(add("http://h/huge", kHistoryHeldBody + 1, 'h')->HeldBody);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(add("http://h/n" + std::to_string(i), 15 * kHistoryKeptBody, 'n')->HeldBody);
  EXPECT_LE(store.HeldBytes(), kHistoryHeldBytes);
  EXPECT_GE(store.HeldBytes(), kHistoryHeldBytes - 15 * kHistoryKeptBody);
  EXPECT_FALSE(e[1].HeldBody);  // the oldest went first

  ASSERT_EQ(store.Save(), "");
  const std::string file = FileText(path);
  EXPECT_LT(file.size(), kHistoryKeptBody);
  EXPECT_EQ(file.find("nnnnnnnn"), std::string::npos);
  THistoryStore again(path);
  ASSERT_EQ(again.Load(), "");
  EXPECT_EQ(again.HeldBytes(), 0u);
  EXPECT_EQ(again.Entries().size(), store.Entries().size());
}

TEST(HistoryStore, AFileThatIsNotAHistoryIsLeftAlone) {
  const std::string path = Folder() + "/history.json";
  { std::ofstream(path) << "{not json"; }
  THistoryStore store(path);
  EXPECT_NE(store.Load().find("cannot be read"), std::string::npos);
  EXPECT_EQ(FileText(path), "{not json");
}

}  // namespace
}  // namespace halvorn
