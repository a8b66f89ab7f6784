// Reading the command line: GNU conventions, query names, custom query parts
// and the combinations that cannot work.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/options.h"
#include "query/catalogue.h"

namespace halvorn::cli {
namespace {

// The list is taken by value because argv needs writable characters, and the program's name goes
// in before any pointer is taken, since the insertion may move the strings. These strings are gone
// when the caller reads the result.
TParseResult Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "halvorn");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(args.size()), argv.data());
}

TEST(Options, QueryNamesMapToCatalogueNumbers) {
  const auto catalogue = halvorn::Catalogue();
  // The size is fixed because tests below use plain positions: 0 for head, 1 for options, 3 for
  // allprop-1 and 10, the last, for the custom query. An entry added or moved in the catalogue
  // means changing those numbers as well.
  ASSERT_EQ(catalogue.size(), 11u);
  for (std::uint16_t index = 0; index < catalogue.size(); ++index) {
    const std::string name(catalogue[index].Name);
    const TParseResult r = Parse({"--query", name, "http://h/"});
    ASSERT_EQ(r.Error, "") << name;
    // The help lists every name.
    EXPECT_NE(HelpText().find(name), std::string::npos) << name;
    EXPECT_EQ(r.Options.QueryIndex, index);
  }
  EXPECT_EQ(Parse({"http://h/"}).Options.QueryIndex, 0);  // head by default
}

TEST(Options, GnuConventions) {
  // Options after the URL, short forms, "--" before a URL that looks like an option.
  TParseResult r = Parse({"http://h/", "-q", "allprop-1", "-v", "-f", "--timeout", "2.5", "--ca-file", "ca.pem"});
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.Options.Url, "http://h/");
  EXPECT_EQ(r.Options.QueryIndex, 3);
  EXPECT_TRUE(r.Options.Verbose);
  EXPECT_TRUE(r.Options.Fail);
  // The option is given in seconds and may have a fraction, while the result is in milliseconds:
  // 2.5 becomes 2500.
  EXPECT_EQ(r.Options.TimeoutMs, 2500);
  EXPECT_EQ(r.Options.CAFile, "ca.pem");

  r = Parse({"--headers", "--", "--json"});
  ASSERT_EQ(r.Error, "");
  // The parser takes any text as the URL and does not ask for a scheme; a bad URL shows up only
  // when the run starts, with status 3 in exit_status_test.cpp.
  EXPECT_EQ(r.Options.Url, "--json");
  EXPECT_FALSE(r.Options.Json);
  EXPECT_EQ(r.Options.Part, TPart::Headers);

  r = Parse({"--query=options", "--user=anna:pw", "http://h/"});
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.Options.QueryIndex, 1);
  // Name and password stay together in one value here; the parser does not split them at the
  // colon.
  EXPECT_EQ(*r.Options.User, "anna:pw");

  EXPECT_EQ(Parse({"-h"}).Options.Mode, TMode::Help);
  // Help ends the reading at once, so an unknown option after it is no error, and neither help nor
  // version needs a URL.
  EXPECT_EQ(Parse({"--help", "--bogus-is-not-read"}).Options.Mode, TMode::Help);
  EXPECT_EQ(Parse({"--version"}).Options.Mode, TMode::Version);
}

TEST(Options, CustomPartsMakeACustomQuery) {
  // Repeated -H options add up in the order given. The value of -d is kept with its "@", so
  // opening the file is left to a later step and a missing body.xml does not matter here.
  const TParseResult r = Parse({"-X", "REPORT", "-H", "Depth: 1", "-H", "Accept: */*", "-d", "@body.xml", "http://h/"});
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.Options.QueryIndex, 10);
  EXPECT_EQ(r.Options.Method, "REPORT");
  EXPECT_EQ(r.Options.HeaderLines, (TLineList{"Depth: 1", "Accept: */*"}));
  EXPECT_EQ(*r.Options.Data, "@body.xml");
  EXPECT_EQ(Parse({"--custom", "q.txt", "http://h/"}).Options.QueryIndex, 10);
}

// With any other query a missing URL is the error "no URL given". A request file lifts that rule
// and leaves Url empty, and a URL given beside it is still taken.
TEST(Options, ARequestFileMayGoWithoutAUrl) {
  const TParseResult alone = Parse({"--request-file", "r.request", "--har", "out.har"});
  ASSERT_EQ(alone.Error, "");
  EXPECT_EQ(alone.Options.RequestFile, "r.request");
  EXPECT_EQ(alone.Options.HarFile, "out.har");
  EXPECT_EQ(alone.Options.Url, "");
  EXPECT_EQ(Parse({"--request-file", "r.request", "http://h/"}).Options.Url, "http://h/");
}

TEST(Options, CertTakesItsUrl) {
  // The URL is the argument of --cert itself and not a separate word, which is why a further URL
  // is refused in the cases below.
  const TParseResult r = Parse({"--cert", "https://h/", "--json"});
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.Options.Mode, TMode::Cert);
  EXPECT_EQ(r.Options.Url, "https://h/");
  EXPECT_TRUE(r.Options.Json);
}

TEST(Options, UnusableCommandLines) {
  // Each text is only a part of the expected message, so the wording around it may change. The
  // pair --cert and --discover appears in both orders because the message must not depend on which
  // came first, and "5s" shows that the whole argument must be a number.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "no URL given"},
      {{"--bogus", "http://h/"}, "unrecognized option '--bogus'"},
      {{"-Z", "http://h/"}, "unrecognized option '-Z'"},
      {{"http://h/", "--query"}, "option '--query' needs an argument"},
      {{"-q", "get", "http://h/"}, "unknown query name 'get'"},
      {{"http://a/", "http://b/"}, "one URL only"},
      {{"--timeout", "0", "http://h/"}, "--timeout needs a positive number"},
      {{"--timeout", "5s", "http://h/"}, "--timeout needs a positive number"},
      {{"--body", "--headers", "http://h/"}, "exclude each other"},
      {{"--json", "--body", "http://h/"}, "--json writes the whole answer"},
      {{"-q", "head", "-X", "GET", "http://h/"}, "make a custom query"},
      {{"--custom", "f", "-d", "x", "http://h/"}, "--custom excludes"},
      {{"-H", "", "http://h/"}, "must not be empty"},
      {{"-H", "A: 1\r\nB: 2", "http://h/"}, "line break"},
      {{"-X", "GET /x", "http://h/"}, "blank or line break"},
      {{"--password-stdin", "http://h/"}, "needs --user"},
      {{"--password-stdin", "-u", "a:b", "http://h/"}, "exclude each other"},
      {{"--cert", "https://h/", "-q", "options"}, "--cert takes no query"},
      {{"--cert", "https://h/", "https://other/"}, "no other URL"},
      {{"--cert", "https://h/", "--discover", "http://h/"}, "--cert and --discover exclude each other"},
      {{"--discover", "http://h/", "--cert", "https://h/"}, "--cert and --discover exclude each other"},
      {{"--cert", "https://a/", "--cert", "https://b/"}, "--cert takes one URL"},
      {{"--discover=http://a/", "--discover=http://b/"}, "--discover takes one URL"},
      {{"--request-file", "r", "-X", "GET"}, "--request-file holds the whole request"},
      {{"--request-file", "r", "--http1.1"}, "--request-file holds the whole request"},
      {{"--request-file", "r", "--custom", "c"}, "--request-file holds the whole request"},
      {{"--discover", "http://h/", "--request-file", "r"}, "--discover takes no query"},
      {{"--cert", "https://h/", "--har", "x.har"}, "--cert makes no HTTP exchange"},
  };
  for (const auto& [args, error] : cases) {
    const TParseResult r = Parse(args);
    EXPECT_NE(r.Error.find(error), std::string::npos)
        << "got: '" << r.Error << "' for " << ::testing::PrintToString(args);
  }
}

TEST(Options, PasswordArgumentHidden) {
  // The value is covered as a word of its own, after --user= and directly after -u. The URL also
  // ends in the same text but has to stay as it is.
  std::vector<std::string> args = {
      "halvorn", "-u", "anna:pa:ss", "--user=anna:pa:ss", "-uanna:pa:ss", "http://h/anna:pa:ss", "-X", "anna:pa:ss"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  // The strings are overwritten in place and keep their length, since argv cannot grow. The name
  // ends at the first colon, so "pa:ss" with its own colon becomes five stars.
  HidePasswordArgument(static_cast<int>(argv.size()), argv.data(), "anna:pa:ss");
  // The strings are read back through argv, so the test sees what a listing of the process's
  // arguments would show. The word after -X is masked too, because it equals the whole value
  // whichever option it belongs to.
  EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.end()),
            (std::vector<std::string>{"halvorn", "-u", "anna:*****", "--user=anna:*****", "-uanna:*****",
                                      "http://h/anna:pa:ss", "-X", "anna:*****"}));
}

}  // namespace
}  // namespace halvorn::cli
