#pragma once
// The command line's options, read with getopt_long in the GNU manner: long
// options, "--" ends the options, -h and --help.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace halvorn::cli {

enum class TMode { Query, Cert, Discover, CheckServer, Help, Version };
enum class TPart { All, Headers, Body };

struct TCliOptions {
  TMode Mode = TMode::Query;
  std::string Url;               // the query's URL, or the --cert URL
  std::uint16_t QueryIndex = 0;  // catalogue number of --query
  std::string QueryName = "head";
  // The custom query: --request, --header, --data, or --custom.
  std::string Method;
  TLineList HeaderLines;
  std::optional<std::string> Data;  // as given: text, or "@FILE"
  std::string CustomFile;
  std::string RequestFile;  // --request-file: a request kept as a file
  std::string HarFile;      // --har: where the run's exchanges go as HAR 1.2
  TPart Part = TPart::All;
  bool Verbose = false;
  bool Json = false;
  bool Fail = false;
  std::optional<std::string> User;  // NAME or NAME:PASSWORD as given
  bool PasswordStdin = false;
  std::int32_t TimeoutMs = 90000;
  std::string CAFile;
  bool Http11 = false;  // --http1.1: the request line says HTTP/1.1
  // --discover: credentials may go to other origins; the DNS server to ask.
  bool AllowOtherHost = false;
  std::string DnsServer;
  // --proxy URL ("" for none) and --noproxy LIST; unset: the environment's.
  std::optional<std::string> Proxy;
  std::optional<std::string> NoProxy;
  // --check-server: the groups of --only (none: all) and the --junit file.
  std::vector<std::string> Only;
  std::string JunitFile;
  bool Write = false;  // --write: run the write checks in a scratch collection
  // --scratch-in: collections of the user's for the address book and
  // calendar writes where the server makes none.
  std::vector<std::string> ScratchIn;
};

// One way of giving an option as the help lists it.
struct TOptionForm {
  std::string_view Placeholder;  // the argument's; empty for an option without one
  std::string_view Help;         // the help's lines, joined by '\n'
};

// One command line option. The table of them is what getopt reads and what
// --help lists; the tests hold the manual page and the bash completion to it.
struct TOptionEntry {
  const char* Name;          // the long name, without "--"
  int Code;                  // the short letter, or above any letter when there is none
  std::string_view Heading;  // the help's section that begins with this option, if any
  TOptionForm Form;
  TOptionForm OtherForm = {};  // a second form on a help row of its own, if any
};

// Every option in the help's order.
std::span<const TOptionEntry> OptionTable();

constexpr bool HasLetter(const TOptionEntry& entry) { return entry.Code < 0x80; }
constexpr bool TakesArgument(const TOptionEntry& entry) { return !entry.Form.Placeholder.empty(); }

struct TParseResult {
  TCliOptions Options;
  std::string Error;  // empty when the command line is usable
};

// Reads argv[1..argc-1]. Never prints and never exits; an unusable command
// line comes back as an error text.
TParseResult ParseCommandLine(int argc, char* const argv[]);

// Overwrites every password in the argument strings with '*' (the one of
// --user NAME:PASSWORD in each form getopt reads, and the one of the user
// information of a URL operand, --cert, --discover or --proxy URL), so that
// the process list shows it no longer than needed.
void HidePasswordArgument(int argc, char* argv[], const std::string& user);

// The --help text.
std::string HelpText();

}  // namespace halvorn::cli
