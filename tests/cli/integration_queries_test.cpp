// The command line against the real servers of the integration run: each
// query name gives what RunQuery gives, and Basic and Digest work with each
// way of giving the password without the password ever being shown.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/cli_run.h"
#include "tests/integration/query_run.h"
#include "tests/integration/servers.h"

namespace halvorn::integration {
namespace {

using testing::RunCli;
using testing::TCliRun;

// The printed answer split back into its header lines and body.
struct TPrinted {
  // Keeps the empty line that ends a head, and after a retry the lines of both heads.
  TLineList HeaderLines;
  std::string Body;
};

// After a retry two heads come, each ending in its own empty line.
TPrinted Split(const std::string& out) {
  std::size_t end = out.find("\n\n");
  // Without an empty line there is no complete head. Both members stay empty, which the caller
  // catches with its check on HeaderLines.
  if (end == std::string::npos) return {};
  // "HTTP/" right after an empty line means that another head follows. For "HTTP/1.1 401
  // A\n\nHTTP/1.1 200 B\n\nhi" end moves from the first empty line to the second, and "hi" is the
  // body. The second condition keeps end from becoming npos when that next head has no empty line
  // of its own.
  while (out.compare(end + 2, 5, "HTTP/") == 0 && out.find("\n\n", end + 2) != std::string::npos)
    end = out.find("\n\n", end + 2);
  return {TextToLines(out.substr(0, end + 2)), out.substr(end + 2)};  // the empty line is the head's own
}

// Date lines may differ between two runs a second apart.
TLineList WithoutDate(TLineList lines) {
  // rfind with position 0 only matches at the start of the line, so a line with "Date:" further in
  // stays.
  std::erase_if(lines, [](const std::string& line) { return line.rfind("Date:", 0) == 0; });
  return lines;
}

// Runs one query twice, through the command line and through Query, and compares the two. The
// credentials and custom lines reach Query only, so args must say the same thing in options; null
// means there are none.
void ExpectSameAsRunQuery(const std::vector<std::string>& args, const std::string& url, std::uint16_t index,
                          const TCredentials* credentials, const TLineList* custom) {
  std::vector<std::string> all = args;
  all.push_back(url);
  const TCliRun run = RunCli(all);
  const TQueryOutcome expected = Query(url, index, credentials, custom);
  // A failed ASSERT leaves only this helper; a caller's loop goes on with its next query.
  ASSERT_EQ(run.Status, 0) << run.Err;
  const TPrinted printed = Split(run.Out);
  EXPECT_EQ(WithoutDate(printed.HeaderLines), WithoutDate(expected.HeaderLines));
  EXPECT_EQ(TextToLines(printed.Body), expected.BodyLines);
  // Two empty lists would have passed as equal above.
  ASSERT_FALSE(printed.HeaderLines.empty());
  std::string lastStatus;
  for (const std::string& line : printed.HeaderLines) {
    // Overwritten at each status line, so after a 401 and its retry the second answer's line is
    // the one compared.
    if (line.rfind("HTTP/", 0) == 0) lastStatus = line;
  }
  EXPECT_NE(lastStatus.find(" " + std::to_string(expected.StatusCode) + " " + expected.StatusText), std::string::npos)
      << lastStatus;
}

TEST_F(ApacheTest, EachQueryNameAsRunQuery) {
  const std::vector<std::string> names = {
      "head", "options", "allprop-0", "allprop-1", "allprop-infinity", "propname-0", "propname-1", "propname-infinity"};
  // The index is the place in names, so the list must keep the catalogue's order: "allprop-1" is
  // fourth and goes to Query as 3.
  for (std::uint16_t index = 0; index < names.size(); ++index) {
    SCOPED_TRACE(names[index]);
    ExpectSameAsRunQuery({"--query", names[index]}, HttpUrl("/dav/"), index, nullptr, nullptr);
  }
  SCOPED_TRACE("custom");
  // The same method and header that -X and -H give below, as the lines Query takes for the custom
  // query, number 10.
  const TLineList get = {"GET", "Accept: */*"};
  ExpectSameAsRunQuery({"--query", "custom", "-X", "GET", "-H", "Accept: */*"}, HttpUrl("/dav/alpha.txt"), 10, nullptr,
                       &get);
}

TEST_F(RadicaleTest, CardDavQueryNamesAsRunQuery) {
  const TCredentials user{Env("card_user"), Env("card_password")};
  const std::string login = user.Username + ":" + user.Password;
  // The pairs deduce index as int, hence the cast to the 16-bit number that the helper takes.
  for (const auto& [name, index] : {std::pair{"addressbook", 8}, std::pair{"vcards", 9}}) {
    SCOPED_TRACE(name);
    ExpectSameAsRunQuery({"--query", name, "--user", login}, BookUrl(), static_cast<std::uint16_t>(index), &user,
                         nullptr);
  }
}

struct TAuthCase {
  std::string Path, User, Password, BodyHolds;
};

std::vector<TAuthCase> AuthCases() {
  const TServerEnv& env = TServerEnv::Get();
  return {{"/private/secret.txt", env.Value("digest_user"), env.Value("digest_password"), "digest secret"},
          {"/basic/note.txt", env.Value("basic_user"), env.Value("basic_password"), "basic note"}};
}

// Looks for the password in both streams. An empty password would be found at position 0 and fail,
// so an unset one cannot pass unnoticed.
void ExpectAnsweredWithoutPassword(const TCliRun& run, const TAuthCase& c) {
  EXPECT_EQ(run.Status, 0) << run.Err << run.Out;
  EXPECT_NE(run.Out.find(c.BodyHolds), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.find(c.Password), std::string::npos) << run.Out;
  EXPECT_EQ(run.Err.find(c.Password), std::string::npos) << run.Err;
}

TEST_F(ApacheTest, CredentialsOnTheCommandLineAndOnStdin) {
  for (const TAuthCase& c : AuthCases()) {
    SCOPED_TRACE(c.Path);
    // With --fail a refusal changes the exit status, so status 0 shows that the credentials were
    // accepted.
    const std::vector<std::string> base = {"-X", "GET", "-H", "Accept: */*", "--fail", "--verbose"};
    std::vector<std::string> inline_args = base;
    inline_args.insert(inline_args.end(), {"--user", c.User + ":" + c.Password, HttpUrl(c.Path)});
    ExpectAnsweredWithoutPassword(RunCli(inline_args), c);

    std::vector<std::string> stdin_args = base;
    // --user has no colon here, so the password can only come from standard input.
    stdin_args.insert(stdin_args.end(), {"--user", c.User, "--password-stdin", "--json", HttpUrl(c.Path)});
    const TCliRun json = RunCli(stdin_args, c.Password + "\n");
    ExpectAnsweredWithoutPassword(json, c);
    EXPECT_EQ(testing::JsonQuery(json.Out, "d[\"status\"]"), "200");

    // A wrong password is refused: with --fail that is status 1.
    std::vector<std::string> wrong = base;
    wrong.insert(wrong.end(), {"--user", c.User + ":not-it", HttpUrl(c.Path)});
    EXPECT_EQ(RunCli(wrong).Status, 1);
  }
}

TEST_F(ApacheTest, CredentialsAskedOnTheTerminal) {
  if (testing::ProgramPath().empty()) GTEST_SKIP() << "the program is built only with the window";
  for (const TAuthCase& c : AuthCases()) {
    SCOPED_TRACE(c.Path);
    const std::string prompt = "Password for " + c.User + ": ";
    // Neither a colon in --user nor --password-stdin: this is the combination that makes the
    // program ask.
    const TCliRun run = testing::RunOnTerminal(
        {"-X", "GET", "-H", "Accept: */*", "--verbose", "--user", c.User, HttpUrl(c.Path)}, prompt, c.Password + "\n");
    EXPECT_EQ(run.Status, 0) << run.Out;
    EXPECT_NE(run.Out.find(prompt), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find(c.BodyHolds), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find(c.Password), std::string::npos) << run.Out;  // not echoed, not printed
  }
}

}  // namespace
}  // namespace halvorn::integration
