// The option table against what is written by hand beside it: the parser
// knows every option, the manual page documents every option and query
// name, and the bash completion offers them.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/options.h"
#include "query/catalogue.h"
#include "servercheck/server_check.h"

namespace halvorn::cli {
namespace {

// A file that cannot be opened gives an empty string and no error, so callers have to check that
// they got something. Binary mode keeps the bytes as they are.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each line comes without its LF, and a final LF adds no empty line: "a\nb\n" gives "a" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The names carry their leading dashes, as the manual page and the completion write them. A set
// makes the comparison independent of the order in the table.
std::set<std::string> TableLongNames() {
  std::set<std::string> names;
  for (const TOptionEntry& entry : OptionTable()) names.insert(std::string("--") + entry.Name);
  return names;
}

std::set<std::string> TableLetters() {
  std::set<std::string> letters;
  // Code is turned into a character only where HasLetter says that the entry has a short form.
  for (const TOptionEntry& entry : OptionTable())
    if (HasLetter(entry)) letters.insert(std::string("-") + static_cast<char>(entry.Code));
  return letters;
}

std::set<std::string> CatalogueNames() {
  std::set<std::string> names;
  for (const TCatalogueEntry& entry : Catalogue()) names.emplace(entry.Name);
  return names;
}

// Roff source as read: "\-" a minus, font changes dropped.
std::string Unescape(const std::string& roff) {
  return std::regex_replace(std::regex_replace(roff, std::regex(R"(\\f[BIRP])"), ""), std::regex(R"(\\-)"), "-");
}

// The hyphen counts as part of a word, so "allprop" is not found inside "allprop-1". The word is
// placed in the pattern as it stands, so a character special to regular expressions would act as
// one.
bool HoldsWord(const std::string& text, const std::string& word) {
  return std::regex_search(text, std::regex("(^|[^A-Za-z0-9-])" + word + "($|[^A-Za-z0-9-])"));
}

TEST(OptionTable, ParserKnowsEveryOption) {
  for (const TOptionEntry& entry : OptionTable()) {
    std::vector<std::string> forms = {std::string("--") + entry.Name};
    if (HasLetter(entry)) forms.push_back(std::string("-") + static_cast<char>(entry.Code));
    for (std::string& form : forms) {
      std::vector<std::string> args = {"halvorn", form};
      // The "1" only fills the argument's place. An option may refuse it as a value, which is why
      // the checks below rule out just two messages and do not ask for an empty error.
      if (TakesArgument(entry)) args.push_back("1");
      args.push_back("http://h/");
      std::vector<char*> argv;
      // The argv entries point into the strings of args, so args must be complete before this
      // loop; a later push_back could move the strings and leave the pointers dangling.
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      const std::string error = ParseCommandLine(static_cast<int>(args.size()), argv.data()).Error;
      EXPECT_EQ(error.find("unrecognized option"), std::string::npos) << form << ": " << error;
      EXPECT_EQ(error.find("needs an argument"), std::string::npos) << form << ": " << error;
    }
  }
}

TEST(OptionTable, ManualPageDocumentsEveryOptionAndQueryName) {
  const std::vector<std::string> lines = Lines(ReadText(HALVORN_MAN_PAGE));
  ASSERT_FALSE(lines.empty()) << HALVORN_MAN_PAGE;
  // The options named by the tags (the line after each .TP) of the OPTIONS section.
  std::set<std::string> longNames;
  std::set<std::string> letters;
  std::string queryEntry;
  bool inOptions = false;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    // A section heading switches the flag on only for OPTIONS, so the next .SH line switches it
    // off again. Tags in other sections are therefore not taken for options.
    if (lines[i].rfind(".SH", 0) == 0) inOptions = lines[i] == ".SH OPTIONS";
    if (!inOptions || lines[i] != ".TP") continue;
    const std::string tag = Unescape(lines[i + 1]);
    // The name must end in a letter or digit, so punctuation after it is left out while inner dots
    // and dashes stay: "--http1.1," gives "--http1.1".
    const std::regex longName(R"(--([a-z0-9][a-z0-9.-]*[a-z0-9]))");
    for (std::sregex_iterator it(tag.begin(), tag.end(), longName), end; it != end; ++it) longNames.insert(it->str());
    // The separator after the letter is only looked at and not consumed, so it can also serve as
    // the separator before the next one. With "-a -b" both letters are found; group 2 holds the
    // option without the separator.
    const std::regex letter(R"((^|[\s",])(-[A-Za-z])(?=[\s",]|$))");
    for (std::sregex_iterator it(tag.begin(), tag.end(), letter), end; it != end; ++it) letters.insert(it->str(2));
    if (tag.find("--query") != std::string::npos) {
      // The entry runs from its tag to the next .TP or to a line starting with .S, which covers
      // both .SH and .SS headings.
      for (std::size_t j = i + 1; j < lines.size() && lines[j] != ".TP" && lines[j].rfind(".S", 0) != 0; ++j)
        queryEntry += Unescape(lines[j]) + "\n";
    }
  }
  // Equality works both ways: an option missing from the page fails, and so does one that the page
  // documents but the table lacks.
  EXPECT_EQ(longNames, TableLongNames());
  EXPECT_EQ(letters, TableLetters());
  ASSERT_FALSE(queryEntry.empty()) << "no --query entry";
  for (const std::string& name : CatalogueNames()) EXPECT_TRUE(HoldsWord(queryEntry, name)) << name;
}

// What the completion function offers for each command line, the cursor on
// its last word; bash runs in / so that no file name starts with '-'.
std::vector<std::set<std::string>> Complete(const std::vector<std::vector<std::string>>& commandLines) {
  // The shell function does what bash does on Tab: it sets the words, puts the cursor on the last
  // one, empties the reply and calls the completion. A line holding just "." ends each reply, so
  // an empty reply can still be told from a missing one.
  std::string script = "cd / && . '" + std::string(HALVORN_BASH_COMPLETION) +
                       "' || exit 1\n"
                       "offer() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _halvorn;\n"
                       "  printf '%s\\n' \"${COMPREPLY[@]}\" .; }\n";
  for (const std::vector<std::string>& words : commandLines) {
    script += "offer";
    // The single quotes keep an empty word as an argument of its own, which the cases ending in ""
    // rely on. A word must not contain a single quote itself.
    for (const std::string& word : words) script += " '" + word + "'";
    script += "\n";
  }
  // mkstemp writes the chosen name over the X characters, so the path has to be a writable array.
  // If it fails, the empty result makes the caller's size check fail.
  char path[] = "/tmp/halvorn-completion-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  [[maybe_unused]] auto written = write(fd, script.data(), script.size());
  close(fd);
  std::string out;
  if (std::FILE* pipe = popen(("bash --norc --noprofile " + std::string(path)).c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  // The script is removed only after pclose has waited for bash, which reads the file while it
  // runs.
  unlink(path);
  // The list starts with one open set and each "." opens another, so one set too many is left at
  // the end and dropped. Two replies, the second empty, read "--a", ".", "." and give {--a} and
  // {}. No output at all gives an empty list.
  std::vector<std::set<std::string>> offers(1);
  for (const std::string& line : Lines(out)) {
    if (line == ".")
      offers.emplace_back();
    else if (!line.empty())
      offers.back().insert(line);
  }
  offers.pop_back();
  return offers;
}

TEST(OptionTable, CompletionOffersEveryOptionAndQueryName) {
  // These four lines must stay first and in this order: the checks below address their replies as
  // 0 to 3 and expect the options that take an argument from 4 on.
  std::vector<std::vector<std::string>> commandLines = {
      {"halvorn", "--"}, {"halvorn", "-q", ""}, {"halvorn", "--query", ""}, {"halvorn", "http://h/", "--q"}};
  // After an option that takes an argument no option is offered in its place.
  std::vector<std::string> takingArgument;
  for (const TOptionEntry& entry : OptionTable()) {
    if (!TakesArgument(entry)) continue;
    takingArgument.push_back(std::string("--") + entry.Name);
    if (HasLetter(entry)) takingArgument.push_back(std::string("-") + static_cast<char>(entry.Code));
  }
  for (const std::string& option : takingArgument) commandLines.push_back({"halvorn", option, "-"});

  const std::vector<std::set<std::string>> offers = Complete(commandLines);
  ASSERT_EQ(offers.size(), commandLines.size()) << "the completion did not run";
  EXPECT_EQ(offers[0], TableLongNames());
  EXPECT_EQ(offers[1], CatalogueNames());
  EXPECT_EQ(offers[2], CatalogueNames());
  EXPECT_EQ(offers[3], (std::set<std::string>{"--query"}));
  for (std::size_t i = 0; i < takingArgument.size(); ++i)
    EXPECT_EQ(offers[4 + i], std::set<std::string>{}) << takingArgument[i] << " offers options as its argument";
}

// --only takes the groups of the catalogue: the manual page names each, and
// the completion offers each.
TEST(OptionTable, ManualPageAndCompletionNameEveryCheckGroup) {
  const std::string page = ReadText(HALVORN_MAN_PAGE);
  const std::string completion = ReadText(HALVORN_BASH_COMPLETION);
  std::smatch offered;
  // The match refers to positions inside completion, so the search needs this named string, which
  // outlives it, and not a temporary. Group 1 is the quoted word list that begins with "options".
  ASSERT_TRUE(std::regex_search(completion, offered, std::regex("compgen -W \"(options [^\"]*)\"")));
  const std::set<std::string> words = [&] {
    std::set<std::string> all;
    std::istringstream in(offered[1].str());
    for (std::string w; in >> w;) all.insert(w);
    return all;
  }();
  for (const std::string& group : CheckGroups()) {
    // The page must give each group a .BR line of its own, with the name followed by a blank and
    // then a comma or a full stop; a mention in running text does not count.
    EXPECT_TRUE(std::regex_search(page, std::regex("\n\\.BR " + group + " [,.]\n"))) << group;
    EXPECT_TRUE(words.contains(group)) << group;
  }
}

}  // namespace
}  // namespace halvorn::cli
