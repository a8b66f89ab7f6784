// The write checks against an in-memory store behind the sender: they write
// inside a scratch collection only, pass on a right store, are n/a unless
// asked for, and remove the scratch collection on the way out, a cancel
// included. And the one gate every write goes through.
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "net/cancel.h"
#include "servercheck/server_check.h"

namespace halvorn {
namespace {

constexpr const char* kBase = "http://127.0.0.1:9/dav/";

// A WebDAV store in memory: collections and files by path.
struct TStore {
  std::set<std::string> Collections{"/dav/"};
  std::map<std::string, std::string> Files{{"/dav/a.txt", "kept"}};
  std::vector<std::string> Sent;          // "METHOD path", in order
  int TakenNames = 0;                     // probes of scratch names answered as taken
  std::uint32_t ScratchDeleteStatus = 0;  // set: DELETE of a scratch collection answers this and keeps it

  static bool IsScratch(const std::string& path) {
    return path.starts_with("/dav/halvorn-check-") && path.find('/', 19) == path.size() - 1;
  }
  static std::string Parent(std::string path) {
    if (path.ends_with('/')) path.pop_back();
    return path.substr(0, path.rfind('/') + 1);
  }

  TQueryResult Answer(const TRequest& r, const TQueryOptions& o) {
    TQueryResult a;
    if (o.Cancel != nullptr && o.Cancel->Raised()) {
      a.Failure = {TFailureKind::Cancelled, "cancelled"};
      return a;
    }
    const std::string& path = r.Url.Target;
    Sent.push_back(r.Method + " " + path);
    a.Answered = true;
    const auto status = [&](std::uint32_t code) {
      a.StatusCode = code;
      a.HeaderLines = {"HTTP/1.1 " + std::to_string(code) + " X", "Content-Length: 0"};
    };
    const bool collection = Collections.contains(path);
    const bool file = Files.contains(path);
    if (r.Method == "OPTIONS") {
      status(200);
      a.HeaderLines.push_back("DAV: 1");
    } else if (r.Method == "PROPFIND") {
      if (IsScratch(path) && TakenNames > 0) {
        --TakenNames;
        Collections.insert(path);  // someone else's
      }
      if (!Collections.contains(path) && !file) return status(404), a;
      status(207);
      a.Body = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" + path +
               "</D:href><D:propstat><D:prop><D:resourcetype>" + (Collections.contains(path) ? "<D:collection/>" : "") +
               "</D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
               "</D:multistatus>";
    } else if (r.Method == "MKCOL") {
      if (collection || file)
        status(405);
      else if (!Collections.contains(Parent(path)))
        status(409);
      else
        Collections.insert(path), status(201);
    } else if (r.Method == "PUT") {
      if (!Collections.contains(Parent(path))) return status(409), a;
      status(file ? 204 : 201);
      Files[path] = r.Body;
    } else if (r.Method == "GET") {
      if (!file) return status(404), a;
      status(200);
      a.Body = Files[path];
    } else if (r.Method == "DELETE") {
      if (!collection && !file) return status(404), a;
      if (IsScratch(path) && ScratchDeleteStatus != 0) return status(ScratchDeleteStatus), a;
      std::erase_if(Collections, [&](const std::string& p) { return p.starts_with(path); });
      std::erase_if(Files, [&](const auto& f) { return f.first.starts_with(path); });
      status(204);
    } else {
      status(501);
    }
    return a;
  }
};

TServerCheckRequest WriteRequest(TStore& store, const std::string& url = kBase) {
  TServerCheckRequest request;
  request.Url = ReadUrl(url, kRequestUrl);
  request.Groups = {"basic"};
  request.Write = true;
  request.Sender = [&store](TRequest r, const TQueryOptions& o) { return store.Answer(r, o); };
  return request;
}

bool Writes(const std::string& sent) {
  return !sent.starts_with("OPTIONS") && !sent.starts_with("PROPFIND") && !sent.starts_with("GET");
}

TEST(WriteChecks, PassInsideAScratchCollectionOfTheirOwnAndLeaveNothing) {
  TStore store;
  store.TakenNames = 1;  // the first name drawn is someone else's
  const auto collections = store.Collections;
  const auto files = store.Files;
  TServerCheckRequest request = WriteRequest(store);
  const TServerCheckResult r = RunServerCheck(request);
  ASSERT_EQ(r.Results.size(), 6u);
  for (const TCheckResult& c : r.Results) {
    EXPECT_EQ(c.Verdict.Level, TVerdictLevel::Ok) << c.Id << ": " << c.Verdict.Line();
    EXPECT_FALSE(c.Verdict.Rule.empty()) << c.Id;
  }
  ASSERT_TRUE(r.ScratchUrl.starts_with(std::string(kBase) + "halvorn-check-")) << r.ScratchUrl;
  EXPECT_FALSE(r.ScratchLeft);
  const std::string scratch = r.ScratchUrl.substr(std::string(kBase).size() - 5);
  std::string taken;
  for (const std::string& sent : store.Sent) {
    const std::string path = sent.substr(sent.find(' ') + 1);
    if (sent.starts_with("PROPFIND /dav/halvorn-check-") && !path.starts_with(scratch)) taken = path;
    if (Writes(sent)) EXPECT_TRUE(path.starts_with(scratch)) << sent;
  }
  // The taken name was asked for and never written to; the store holds
  // just what it held, and the taken collection.
  ASSERT_FALSE(taken.empty());
  store.Collections.erase(taken);
  EXPECT_EQ(store.Collections, collections);
  EXPECT_EQ(store.Files, files);
  EXPECT_EQ(store.Sent.back(), "PROPFIND " + scratch);  // asked for again after the DELETE
}

TEST(WriteChecks, AreNotApplicableUnlessAskedForAndInACollection) {
  const struct {
    const char* Url;
    bool Write;
    const char* Reason;
  } cases[] = {
      {kBase, false, "needs --write"},
      {"http://127.0.0.1:9/dav/a.txt", true, "the URL is not a collection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Url);
    TStore store;
    TServerCheckRequest request = WriteRequest(store, c.Url);
    request.Write = c.Write;
    const TServerCheckResult r = RunServerCheck(request);
    ASSERT_EQ(r.Results.size(), 6u);
    for (const TCheckResult& result : r.Results) {
      EXPECT_EQ(result.Verdict.Level, TVerdictLevel::NotApplicable) << result.Id;
      EXPECT_TRUE(result.Verdict.Text.starts_with(c.Reason)) << result.Verdict.Text;
    }
    for (const std::string& sent : store.Sent) EXPECT_FALSE(Writes(sent)) << sent;
    EXPECT_TRUE(r.ScratchUrl.empty());
  }
}

TEST(WriteChecks, ACancelledRunStillRemovesTheScratchCollection) {
  TStore store;
  const auto collections = store.Collections;
  TServerCheckRequest request = WriteRequest(store);
  TCancelSignal cancel;
  request.Options.Cancel = &cancel;
  int reported = 0;
  request.OnResult = [&](const TCheckResult&) {
    ++reported;
    cancel.Raise();
  };
  const TServerCheckResult r = RunServerCheck(request);
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(r.Failure.Kind, TFailureKind::Cancelled);
  EXPECT_FALSE(r.ScratchUrl.empty());
  EXPECT_FALSE(r.ScratchLeft);
  EXPECT_EQ(store.Collections, collections);
  ASSERT_GE(store.Sent.size(), 2u);
  EXPECT_TRUE(store.Sent[store.Sent.size() - 2].starts_with("DELETE /dav/halvorn-check-")) << store.Sent.back();
}

TEST(WriteChecks, AScratchCollectionThatStaysIsSaid) {
  TStore store;
  store.ScratchDeleteStatus = 403;
  TServerCheckRequest request = WriteRequest(store);
  const TServerCheckResult r = RunServerCheck(request);
  EXPECT_TRUE(r.ScratchLeft);
  EXPECT_TRUE(store.Collections.contains(r.ScratchUrl.substr(std::string(kBase).size() - 5)));
}

TEST(WriteChecks, TheGateRefusesEveryWriteOutsideTheScratchCollection) {
  constexpr const char* kScratch = "http://127.0.0.1:9/dav/halvorn-check-00ff/";
  const struct {
    const char* Target;
    const char* Destination;  // "" for none
    const char* Words;        // in the refusal; "" when the write may go
  } cases[] = {
      {"http://127.0.0.1:9/dav/halvorn-check-00ff/", "", ""},
      {"http://127.0.0.1:9/dav/halvorn-check-00ff/a/b.txt", "", ""},
      {"http://127.0.0.1:9/dav/halvorn-check-00ff/x", "http://127.0.0.1:9/dav/halvorn-check-00ff/y", ""},
      {"http://127.0.0.1:9/dav/a.txt", "", "outside the scratch collection"},
      {"http://127.0.0.1:9/dav/halvorn-check-00ff", "", "outside the scratch collection"},
      {"http://127.0.0.1:9/dav/halvorn-check-00ffx/", "", "outside the scratch collection"},
      {"http://127.0.0.1:8/dav/halvorn-check-00ff/a", "", "outside the scratch collection"},
      {"http://127.0.0.1:9/dav/halvorn-check-00ff/../a.txt", "", "\"..\" segment"},
      {"http://127.0.0.1:9/dav/halvorn-check-00ff/%2e%2E/a.txt", "", "\"..\" segment"},
      {"http://127.0.0.1:9/dav/halvorn-check-00ff/..%2fa.txt", "", "hides a \"/\""},
      {"http://127.0.0.1:9/dav/halvorn-check-00ff/a?x=/dav/", "", "a byte"},
      {"http://127.0.0.1:9/dav/halvorn-check-00ff/x", "http://127.0.0.1:9/dav/a.txt", "the Destination"},
      {"http://127.0.0.1:9/dav/halvorn-check-00ff/x", "http://127.0.0.1:9/dav/halvorn-check-00ff/./../../a",
       "the Destination"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Target) + " " + c.Destination);
    TLineList lines = {"Overwrite: F"};
    if (*c.Destination != '\0') lines.push_back(std::string("destination:  ") + c.Destination);
    const std::string refusal = WriteRefusal(kScratch, c.Target, lines);
    if (*c.Words == '\0')
      EXPECT_EQ(refusal, "");
    else
      EXPECT_NE(refusal.find(c.Words), std::string::npos) << refusal;
  }
  // No scratch collection yet: nothing may go.
  EXPECT_FALSE(WriteRefusal("", "http://127.0.0.1:9/dav/x", {}).empty());
}

}  // namespace
}  // namespace halvorn
