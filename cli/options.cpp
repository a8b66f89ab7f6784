/*
 * Turns argv into a TCliOptions or an error text, builds the help, and blanks passwords in the
 * argument strings. One table, kOptions, feeds getopt_long through two arrays built at compile
 * time and is also walked to print the help rows. Parsing stores values option by option and
 * refuses what is wrong by itself; contradictions between options are judged once the whole line
 * is read. The results are copies, so passwords can be blanked in argv after the parse, but not
 * before it. Parsing and blanking share getopt's global state, so two threads must not run them at
 * once.
 */
#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

#include "http/credential_mask.h"

#include "query/catalogue.h"
#include "servercheck/server_check.h"

namespace halvorn::cli {

namespace {

// Long options without a short form.
enum : int {
  // The values count up from 1000, beyond 0x7F, so HasLetter is false for them and they cannot
  // collide with a letter or with the '?' and ':' that getopt returns for errors.
  kCustom = 1000,
  kBody,
  kHeaders,
  kJson,
  kCert,
  kPasswordStdin,
  kTimeout,
  kCAFile,
  kHttp11,
  kDiscover,
  kAllowOtherHost,
  kDnsServer,
  kProxy,
  kNoProxy,
  kCheckServer,
  kOnly,
  kJunit,
  kWrite,
  kScratchIn,
  kRequestFile,
  kHar,
};

// Stands in --query's help for the catalogue's names.
constexpr std::string_view kQueryNames = "{query names}";

// The order here is the order of the help. An empty heading keeps an option in the section above
// it, and an empty placeholder in the first form makes it an option without an argument. A new
// entry also needs its case in ParseCommandLine, or it ends in the default branch as unrecognized.
constexpr std::array kOptions = std::to_array<TOptionEntry>({
    {"query", 'q', "Query", {"NAME", "{query names}\n(head is the default)"}},
    {"request", 'X', "", {"METHOD", "custom query: the method (default PROPFIND)"}},
    {"header",
     'H',
     "",
     {"LINE",
      "custom query: a request header line; repeatable\n"
      "(default \"Depth: 0\"); a Content-Type line labels\n"
      "the body in place of application/xml"}},
    {"data", 'd', "", {"TEXT", "custom query: the body, byte for byte; @FILE reads\nit from FILE"}},
    {"custom",
     kCustom,
     "",
     {"FILE",
      "custom query from FILE: the method on the first line,\n"
      "the header line on the second, the body after them"}},
    {"request-file",
     kRequestFile,
     "",
     {"FILE",
      "send the request kept in FILE (a request file, see\n"
      "docs/request-files.md) byte for byte; a URL given\n"
      "too replaces the file's URL"}},
    {"http1.1", kHttp11, "", {"", "send HTTP/1.1 instead of HTTP/1.0, the head otherwise\nthe same"}},
    {"user",
     'u',
     "Credentials",
     {"NAME", "ask for the password on the terminal (no echo)"},
     {"NAME:PASSWORD", "password on the command line, where other users of\nthis machine can see it"}},
    {"password-stdin", kPasswordStdin, "", {"", "read the password from the first line of stdin"}},
    {"headers", kHeaders, "Output", {"", "only the status line and the header lines"}},
    {"body", kBody, "", {"", "only the body, byte for byte"}},
    {"verbose", 'v', "", {"", "also each request as sent (credentials masked) and\nits timings, on standard error"}},
    {"json", kJson, "", {"", "one JSON document with everything, the body in pieces"}},
    {"fail", 'f', "", {"", "exit 1 when the status is 400 or above"}},
    {"har",
     kHar,
     "",
     {"FILE",
      "also write the run's exchanges to FILE as HAR 1.2\n"
      "(credentials masked; a body over 16 MiB not kept)"}},
    {"timeout", kTimeout, "Connection", {"SECONDS", "longest time for the whole exchange (default 90)"}},
    {"ca-file", kCAFile, "", {"FILE", "PEM CA certificates for https"}},
    {"proxy",
     kProxy,
     "",
     {"URL",
      "go through this http proxy ([user:password@]host[:port];\n"
      "\"\" for none); without it http_proxy, https_proxy,\n"
      "all_proxy and no_proxy are honoured as by curl"}},
    {"noproxy",
     kNoProxy,
     "",
     {"LIST",
      "hosts that go direct: names (with their subdomains),\n"
      "addresses or CIDR blocks, comma-separated; \"*\" for all"}},
    {"cert",
     kCert,
     "Certificate",
     {"URL", "show the certificate of an https server: every line\nof the certificate viewer"}},
    {"discover",
     kDiscover,
     "Discovery",
     {"URL",
      "walk a CardDAV/CalDAV server as address-book and\n"
      "calendar clients do (DNS SRV/TXT, well-known URIs,\n"
      "principal, home sets, collections); print each step\n"
      "with its verdict and the collections found"}},
    {"allow-other-host",
     kAllowOtherHost,
     "",
     {"", "let the credentials go to an SRV target or a\nredirect on another origin than URL's"}},
    {"dns-server", kDnsServer, "", {"HOST:PORT", "ask this DNS server (an IP address) for SRV and TXT"}},
    {"check-server",
     kCheckServer,
     "Server check",
     {"URL",
      "check a WebDAV server with safe methods only\n"
      "(OPTIONS, PROPFIND, GET, HEAD, REPORT) on URL and\n"
      "its members, and on the address books and\n"
      "calendars it serves; print each check's verdict\n"
      "with its rule, then a summary"}},
    {"only",
     kOnly,
     "",
     {"GROUP,...",
      "run these groups of checks only: options, props,\nlive, multistatus, get, report, errors, basic, "
      "copy,\nproppatch, locks, conditional, or whole families:\nwebdav, discover, carddav, caldav (or one of "
      "their\ngroups: carddav.reports)"}},
    {"junit", kJunit, "", {"FILE", "also write the verdicts to FILE as JUnit XML"}},
    {"write",
     kWrite,
     "",
     {"",
      "also run the checks that write (MKCOL, PUT, DELETE),\n"
      "inside a collection halvorn-check-HEX/ below URL\n"
      "that the run makes and removes; URL must be a\n"
      "collection"}},
    {"scratch-in",
     kScratchIn,
     "",
     {"URL",
      "with --write where the server makes no address\n"
      "book or calendar for the run: write only resources\n"
      "of the run's own in this collection; repeatable"}},
    {"help", 'h', "Other", {"", "show this help and exit"}},
    {"version", 'V', "", {"", "show the version, help file and CA bundle, and exit"}},
});

// getopt's view of the table: the short letters, with ':' after each that
// takes an argument, behind the ':' that makes a missing argument its own
// answer.
constexpr std::size_t kShortOptionsSize = 2 * kOptions.size() + 2;
// The size allows two characters for each option plus the leading ':' and a closing zero. Elements
// not written stay zero, which ends the string for getopt. The table as it stands gives
// ":q:X:H:d:u:vfhV".
constexpr std::array<char, kShortOptionsSize> kShortOptions = [] {
  std::array<char, kShortOptionsSize> letters{':'};
  std::size_t end = 1;
  for (const TOptionEntry& entry : kOptions) {
    if (!HasLetter(entry)) continue;
    letters[end++] = static_cast<char>(entry.Code);
    if (TakesArgument(entry)) letters[end++] = ':';
  }
  return letters;
}();

// The null flag pointer makes getopt_long return the entry's Code, so long and short spellings
// reach the same case of the switch.
constexpr std::array<option, kOptions.size() + 1> kLongOptions = [] {
  std::array<option, kOptions.size() + 1> options{};
  for (std::size_t i = 0; i < kOptions.size(); ++i)
    options[i] = {kOptions[i].Name, TakesArgument(kOptions[i]) ? required_argument : no_argument, nullptr,
                  kOptions[i].Code};
  // The extra last element is still all zero, which is how getopt_long finds the end of the table.
  return options;
}();

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Seconds as a positive decimal number, to whole milliseconds (at least one).
bool ParseSeconds(const char* text, std::int32_t& milliseconds) {
  // strtod sets errno on a range error but does not clear it on success, so an old value would
  // look like a failure.
  errno = 0;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  // Refuses an empty text (nothing read), "5s" (characters left over), "1e999" (range error),
  // "inf" and "nan", zero and negatives. The upper bound keeps the product below in 32 bits:
  // 2147483 seconds are 2147483000 ms, just under the limit of 2147483647.
  if (end == text || *end != '\0' || errno != 0 || !std::isfinite(seconds) || seconds <= 0 || seconds > 2147483.0)
    return false;
  // 1.5 becomes 1500. 0.0004 would round to 0, so it is raised to 1 and a positive time stays
  // positive.
  milliseconds = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(seconds * 1000)));
  return true;
}

// The option as the user wrote it: a long one by its name, a short one by
// its letter.
std::string OptionText(char* const argv[]) {
  const std::string given = optind > 0 ? argv[optind - 1] : "";
  // The value is cut off, so "--fob=3" is named as "--fob"; without a '=' the whole word is kept.
  if (given.rfind("--", 0) == 0) return given.substr(0, given.find('='));
  return std::string("-") + static_cast<char>(optopt);
}

// The option that names the run's one URL (empty for a query).
std::string_view UrlModeName(TMode mode) {
  // Without a default branch the compiler can warn when a new mode is not handled here.
  switch (mode) {
    case TMode::Cert:
      return "--cert";
    case TMode::Discover:
      return "--discover";
    case TMode::CheckServer:
      return "--check-server";
    case TMode::Query:
    case TMode::Help:
    case TMode::Version:
      break;
  }
  return {};
}

// --cert, --discover and --check-server each take the one URL of the run: a
// second one of any would silently take the place of the first.
std::string SecondUrlMode(TMode mode, TMode next) {
  // The current mode has taken no URL yet, so the new one is accepted; an empty text means no
  // objection.
  if (UrlModeName(mode).empty()) return {};
  if (mode != next) {
    // The enumerators stand in the same order as the help, so "--check-server A --cert B" also
    // reads "--cert and --check-server exclude each other". The pair holds references to the two
    // parameters, which outlive it.
    const auto [first, second] = std::minmax(mode, next);  // in the help's order
    return std::string(UrlModeName(first)) + " and " + std::string(UrlModeName(second)) + " exclude each other";
  }
  return std::string(UrlModeName(mode)) + " takes one URL";
}

// The groups of --only, each a group of the battery or a whole family of
// them ("carddav"), added to groups.
std::string ReadGroups(std::string_view list, std::vector<std::string>& groups) {
  // The same list serves the lookup and the error message, so the message names the accepted
  // groups and families.
  std::vector<std::string> known = CheckGroups();
  std::string names;
  for (const std::string& g : known) names += (names.empty() ? "" : ", ") + g;
  for (const char* family : {"webdav", "carddav", "caldav"}) {
    known.emplace_back(family);
    names += std::string(", ") + family;
  }
  // The <= lets an empty list, or the end after a trailing comma, yield one empty item, which is
  // looked up like the others instead of being skipped. After the last item the position is size +
  // 1 and the loop ends. Blanks are not trimmed: "get, report" looks up " report".
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t comma = list.find(',', at);
    if (comma == std::string_view::npos) comma = list.size();
    std::string group(list.substr(at, comma - at));
    // The help lists the groups of this family without a prefix, so "webdav.locks" is looked up as
    // "locks". The other families keep theirs, as in "carddav.reports".
    if (group.starts_with("webdav.")) group.erase(0, 7);
    if (std::ranges::find(known, group) == known.end())
      return "unknown check group '" + group + "' in --only; the groups are " + names;
    // Repeated --only options add to the same vector; a group named twice is kept once.
    if (std::ranges::find(groups, group) == groups.end()) groups.push_back(group);
    at = comma + 1;
  }
  return {};
}

// What the options together still lack or contradict.
std::string CheckCombination(const TCliOptions& o, bool customParts, bool queryGiven) {
  // Help and version win over contradictions elsewhere on the line.
  if (o.Mode == TMode::Help || o.Mode == TMode::Version) return {};
  // This check and the next come before the branches by mode, because those return early and would
  // let the stray options through.
  if (o.Mode != TMode::CheckServer && (!o.Only.empty() || !o.JunitFile.empty() || o.Write))
    return "--only, --junit and --write go with --check-server";
  if (!o.ScratchIn.empty() && !o.Write) return "--scratch-in goes with --write";
  // Options this branch does not name, such as --json, --timeout and --ca-file, pass. The user is
  // tested for presence, so even an empty --user value is refused.
  if (o.Mode == TMode::Cert) {
    if (!o.HarFile.empty()) return "--cert makes no HTTP exchange for --har to write";
    if (queryGiven || customParts || !o.CustomFile.empty() || !o.RequestFile.empty() || o.User || o.PasswordStdin ||
        o.Part != TPart::All || o.Fail || o.Http11 || o.AllowOtherHost || !o.DnsServer.empty())
      return "--cert takes no query, credential or output-part options";
    return {};
  }
  if (o.Mode == TMode::CheckServer) {
    // --dns-server serves its walk; its credentials stay on the URL's origin.
    if (queryGiven || customParts || !o.CustomFile.empty() || !o.RequestFile.empty() || o.Part != TPart::All ||
        o.Fail || o.Http11 || o.AllowOtherHost)
      return "--check-server takes no query, output-part or --allow-other-host option";
    // This line must precede the next one, which dereferences the optional user. A colon alone
    // counts as a password given: "ann:" is refused together with --password-stdin.
    if (o.PasswordStdin && !o.User) return "--password-stdin needs --user NAME";
    if (o.PasswordStdin && o.User->find(':') != std::string::npos)
      return "--password-stdin and a password in --user exclude each other";
    return {};
  }
  // Unlike the server check, the walk accepts --http1.1 and --allow-other-host.
  if (o.Mode == TMode::Discover) {
    if (queryGiven || customParts || !o.CustomFile.empty() || !o.RequestFile.empty() || o.Part != TPart::All || o.Fail)
      return "--discover takes no query or output-part options";
    if (o.PasswordStdin && !o.User) return "--password-stdin needs --user NAME";
    if (o.PasswordStdin && o.User->find(':') != std::string::npos)
      return "--password-stdin and a password in --user exclude each other";
    return {};
  }
  // The other modes have returned, so from here on the run is a plain query.
  if (o.AllowOtherHost || !o.DnsServer.empty())
    return "--allow-other-host and --dns-server go with --discover (--dns-server with --check-server too)";
  // The URL may be missing here, since the request file brings its own; a query without such a
  // file must name one.
  if (!o.RequestFile.empty()) {
    // The file holds the whole request, its version included.
    if (queryGiven || customParts || !o.CustomFile.empty() || o.Http11)
      return "--request-file holds the whole request; leave out --query, --request, --header, --data, --custom "
             "and --http1.1";
  } else if (o.Url.empty()) {
    return "no URL given";
  }
  if (o.Part != TPart::All && o.Json) return "--json writes the whole answer; leave out --body and --headers";
  if (customParts && !o.CustomFile.empty()) return "--custom excludes --request, --header and --data";
  // ParseCommandLine sets number 10 itself when custom parts come without --query. The refusal
  // therefore means that --query named another entry, and its name goes into the message.
  if ((customParts || !o.CustomFile.empty()) && o.QueryIndex != 10)
    return "--request, --header, --data and --custom make a custom query; --query " + o.QueryName +
           " does not take them";
  if (o.PasswordStdin && !o.User) return "--password-stdin needs --user NAME";
  if (o.PasswordStdin && o.User->find(':') != std::string::npos)
    return "--password-stdin and a password in --user exclude each other";
  return {};
}

}  // namespace

// Works in two stages: the loop stores each option and stops at the first bad one, then the
// operands and the combination are checked, so options may come in any order.
TParseResult ParseCommandLine(int argc, char* const argv[]) {
  TParseResult result;
  TCliOptions& o = result.Options;
  // The defaults cannot show what was typed: "-q head" leaves the same name as no --query at all.
  // These flags keep the difference for CheckCombination.
  bool customParts = false;
  bool queryGiven = false;
  bool partGiven = false;
  // Returns a copy of the result holding the options read so far beside the error; a caller should
  // look at the error first.
  const auto fail = [&result](std::string text) {
    result.Error = std::move(text);
    return result;
  };

  // Keeps getopt from printing messages of its own; errors go back as text.
  opterr = 0;
  optind = 0;  // start afresh: the parse may run more than once in a process
  for (;;) {
    const int code = getopt_long(argc, argv, kShortOptions.data(), kLongOptions.data(), nullptr);
    // The end of the options, or "--". By then glibc has normally moved the operands behind the
    // options, so they start at optind.
    if (code == -1) break;
    switch (code) {
      case 'h':
        o.Mode = TMode::Help;
        break;
      case 'V':
        o.Mode = TMode::Version;
        break;
      case 'q': {
        const std::optional<std::uint16_t> index = CatalogueIndex(optarg);
        if (!index) return fail(std::string("unknown query name '") + optarg + "'");
        o.QueryIndex = *index;
        o.QueryName = optarg;
        queryGiven = true;
        break;
      }
      case 'X':
        // A blank separates the parts of a request line, so a method such as "PROP FIND" would be
        // split in two.
        if (*optarg == '\0' || std::string_view(optarg).find_first_of(" \t\r\n") != std::string_view::npos)
          return fail(std::string("the method '") + optarg + "' is empty or holds a blank or line break");
        o.Method = optarg;
        customParts = true;
        break;
      case 'H':
        // An empty line would end the request head early.
        if (*optarg == '\0' || HasLineBreak(optarg))
          return fail("a header line must not be empty nor hold a line break");
        o.HeaderLines.emplace_back(optarg);
        customParts = true;
        break;
      case 'd':
        // A repeated --data replaces the one before, whereas header lines add up. A leading '@' is
        // kept as it is; no file is read here.
        o.Data = optarg;
        customParts = true;
        break;
      case kCustom:
        o.CustomFile = optarg;
        break;
      case kRequestFile:
        o.RequestFile = optarg;
        break;
      case kHar:
        o.HarFile = optarg;
        break;
      case kBody:
      case kHeaders: {
        const TPart part = code == kBody ? TPart::Body : TPart::Headers;
        // Repeating the same option is harmless; "--body --headers" is refused rather than letting
        // the last one win.
        if (partGiven && o.Part != part) return fail("--body and --headers exclude each other");
        o.Part = part;
        partGiven = true;
        break;
      }
      case 'v':
        o.Verbose = true;
        break;
      case kJson:
        o.Json = true;
        break;
      case kCert:
        // The check must run before the mode and the URL are overwritten, as it compares with the
        // earlier ones. The same holds for --discover and --check-server.
        if (const std::string refusal = SecondUrlMode(o.Mode, TMode::Cert); !refusal.empty()) return fail(refusal);
        o.Mode = TMode::Cert;
        o.Url = optarg;
        break;
      case 'u':
        o.User = optarg;
        break;
      case kPasswordStdin:
        o.PasswordStdin = true;
        break;
      case 'f':
        o.Fail = true;
        break;
      case kTimeout:
        if (!ParseSeconds(optarg, o.TimeoutMs))
          return fail(std::string("--timeout needs a positive number of seconds, not '") + optarg + "'");
        break;
      case kCAFile:
        o.CAFile = optarg;
        break;
      case kHttp11:
        o.Http11 = true;
        break;
      case kDiscover:
        if (const std::string refusal = SecondUrlMode(o.Mode, TMode::Discover); !refusal.empty()) return fail(refusal);
        o.Mode = TMode::Discover;
        o.Url = optarg;
        break;
      case kAllowOtherHost:
        o.AllowOtherHost = true;
        break;
      case kDnsServer:
        o.DnsServer = optarg;
        break;
      case kProxy:
        // An empty argument still sets the optional, which keeps "--proxy \"\"" apart from no
        // --proxy at all.
        o.Proxy = optarg;
        break;
      case kNoProxy:
        o.NoProxy = optarg;
        break;
      case kCheckServer:
        if (const std::string refusal = SecondUrlMode(o.Mode, TMode::CheckServer); !refusal.empty())
          return fail(refusal);
        o.Mode = TMode::CheckServer;
        o.Url = optarg;
        break;
      case kOnly:
        if (std::string error = ReadGroups(optarg, o.Only); !error.empty()) return fail(std::move(error));
        break;
      case kJunit:
        // CheckCombination takes an empty name to mean that no --junit was given, so an empty one
        // has to be refused here.
        if (*optarg == '\0') return fail("--junit needs a file name");
        o.JunitFile = optarg;
        break;
      case kWrite:
        o.Write = true;
        break;
      case kScratchIn:
        if (*optarg == '\0') return fail("--scratch-in needs a collection's URL");
        o.ScratchIn.push_back(optarg);
        break;
      // The ':' at the head of kShortOptions makes getopt return this instead of '?' when an
      // argument is missing.
      case ':':
        return fail("option '" + OptionText(argv) + "' needs an argument");
      default:
        return fail("unrecognized option '" + OptionText(argv) + "'");
    }
  }

  // Returns before the operands are counted, so "--help a b" still shows the help.
  if (o.Mode == TMode::Help || o.Mode == TMode::Version) return result;
  const int operands = argc - optind;
  if (o.Mode == TMode::Cert || o.Mode == TMode::Discover || o.Mode == TMode::CheckServer) {
    if (operands > 0)
      return fail(std::string(o.Mode == TMode::Cert       ? "--cert"
                              : o.Mode == TMode::Discover ? "--discover"
                                                          : "--check-server") +
                  " takes its URL as its argument; no other URL");
  } else if (operands > 1) {
    return fail("one URL only; " + std::to_string(operands) + " given");
  } else if (operands == 1) {
    o.Url = argv[optind];
  }
  // Any part of a custom query implies the custom entry: "-X GET URL" needs no --query. An
  // explicit --query is left alone for CheckCombination to judge.
  if ((customParts || !o.CustomFile.empty()) && !queryGiven) {
    o.QueryIndex = 10;
    o.QueryName = "custom";
  }
  result.Error = CheckCombination(o, customParts, queryGiven);
  return result;
}

namespace {

// Overwrites bytes [from, to) of an argument with '*'.
void Blank(char* argument, std::size_t from, std::size_t to) { std::fill(argument + from, argument + to, '*'); }

// The password of a URL's user information; a URL without a scheme is read
// as the program reads it, as http.
void HideUrlPassword(char* url) {
  constexpr std::string_view kScheme = "http://";
  std::size_t shift = 0;
  // Both positions index the string handed in; npos for the colon means there is no password.
  auto [colon, at] = UrlPasswordSpan(url);
  if (colon == std::string::npos && std::string_view(url).find("://") == std::string_view::npos) {
    std::tie(colon, at) = UrlPasswordSpan(std::string(kScheme) + url);
    shift = kScheme.size();
  }
  if (colon != std::string::npos) Blank(url, colon + 1 - shift, at - shift);
}

// The password part of every --user value, in each form getopt accepts
// (-u V, -uV, clustered -vuV, --user V, --user=V, --us=V), and the password
// of the user information in a URL operand, a --cert or --discover URL and
// the --proxy URL. getopt hands out pointers into the argument strings
// themselves, so these are the bytes the process list shows.
void HideParsedSecrets(int argc, char* const original[]) {
  // getopt reorders the array it reads: it reads a copy, the strings are the same.
  std::vector<char*> argv(original, original + argc);
  // Argument arrays end in a null pointer, as the one given to main does.
  argv.push_back(nullptr);
  opterr = 0;
  optind = 0;
  // Error codes do not stop this loop, so passwords behind a bad option are blanked even though
  // ParseCommandLine gave up there.
  for (int code = 0;
       (code = getopt_long(argc, argv.data(), kShortOptions.data(), kLongOptions.data(), nullptr)) != -1;) {
    if (code == 'u' && optarg) {
      // The name ends at the first colon, so "ann:a:b" becomes "ann:***".
      const std::size_t colon = std::string_view(optarg).find(':');
      if (colon != std::string_view::npos) Blank(optarg, colon + 1, std::strlen(optarg));
    } else if ((code == kCert || code == kDiscover || code == kCheckServer || code == kProxy) && optarg) {
      HideUrlPassword(optarg);
    }
  }
  // The operands are gathered at the end of the reordered copy, not of the original array, so the
  // copy is the one to walk.
  for (int i = optind; i < argc; ++i) HideUrlPassword(argv[i]);
  optind = 0;
}

}  // namespace

// Call it after ParseCommandLine, which would otherwise read the stars as the password. The first
// pass follows getopt's reading; the second compares plain text and catches a value that getopt
// did not see as a --user argument. The user text must be a copy of its own, since the argument
// bytes change during the first pass.
void HidePasswordArgument(int argc, char* argv[], const std::string& user) {
  HideParsedSecrets(argc, argv);
  const std::size_t colon = user.find(':');
  // Without a colon, or with nothing behind it, there is no password to look for.
  if (colon == std::string::npos || colon + 1 == user.size()) return;
  for (int i = 1; i < argc; ++i) {
    // The value stands alone, after "--user=" or glued to "-u".
    const std::string_view arg(argv[i]);
    // The argument must end in the whole value; one already blanked no longer matches.
    if (arg.size() < user.size() || arg.substr(arg.size() - user.size()) != user) continue;
    const std::string_view before = arg.substr(0, arg.size() - user.size());
    // A word that merely ends in the same text, such as "xann:pw", is left alone.
    if (!before.empty() && before != "-u" && before != "--user=" && before.find('=') == std::string_view::npos)
      continue;
    // For "--us=ann:pw" the value begins at 5 and its colon is 3 further on, so bytes 9 and 10 are
    // blanked.
    Blank(argv[i], (arg.size() - user.size()) + colon + 1, arg.size());
  }
}

namespace {

// The query names, wrapped as the help lists them.
std::string QueryNameList() {
  std::string out;
  std::string line;
  for (const TCatalogueEntry& entry : Catalogue()) {
    // The address tells the last entry, which gets no comma.
    const std::string item = std::string(entry.Name) + (&entry == &Catalogue().back() ? "" : ",");
    // The width counts the blank before the item. With the text starting at column 26, 52
    // characters keep a row within 78.
    if (!line.empty() && line.size() + 1 + item.size() > 52) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + item;
  }
  // The last line carries no line break, because the help text around the placeholder supplies it.
  return out + line;
}

// One help row: the option left, its lines from column 26 on, the first
// beside it unless the option leaves no two blanks.
std::string HelpRow(const TOptionEntry& entry, const TOptionForm& form) {
  constexpr std::size_t kColumn = 26;
  // Six blanks take the place of "  -q, ", so the long names line up.
  std::string row = HasLetter(entry) ? std::string("  -") + static_cast<char>(entry.Code) + ", " : "      ";
  row += std::string("--") + entry.Name;
  if (!form.Placeholder.empty()) row += " " + std::string(form.Placeholder);
  // "  -q, --query NAME" has 18 characters and gets 8 blanks. "  -u, --user NAME:PASSWORD" has 26,
  // too many for two blanks before the column, so its help starts on the next line.
  row += row.size() + 2 <= kColumn ? std::string(kColumn - row.size(), ' ') : "\n" + std::string(kColumn, ' ');

  std::string help(form.Help);
  // The names go in before the text is split, so the line breaks of the list are indented like the
  // others.
  if (const std::size_t mark = help.find(kQueryNames); mark != std::string::npos)
    help.replace(mark, kQueryNames.size(), QueryNameList());
  // The first piece already stands at the column and later ones are indented. The last piece has
  // no '\n' after it; the search then gives npos, which ends the loop after that piece is added.
  for (std::size_t from = 0, to = 0; to != std::string::npos; from = to + 1) {
    to = help.find('\n', from);
    if (from > 0) row += std::string(kColumn, ' ');
    row += help.substr(from, to == std::string::npos ? to : to - from) + "\n";
  }
  return row;
}

}  // namespace

// The synopsis and the exit statuses are fixed text to be kept in step by hand; the option rows
// between them come from the table.
std::string HelpText() {
  std::string text = R"(Usage: halvorn [OPTION]... URL
       halvorn --request-file FILE [OPTION]... [URL]
       halvorn --cert URL [--json] [--timeout SECONDS] [--ca-file FILE]
       halvorn --discover URL [--user NAME] [--json] [--allow-other-host]
               [--dns-server HOST:PORT] [--timeout SECONDS] [--ca-file FILE]
       halvorn --check-server URL [--user NAME] [--only GROUP,...] [--json]
               [--junit FILE] [--write [--scratch-in URL]...] [--dns-server HOST:PORT]
               [--timeout SECONDS] [--ca-file FILE]
Send one HTTP, WebDAV or CardDAV query to URL and print exactly what the
server answers: the status line, the header lines, an empty line and the body.
With no arguments at all the window opens.

)";
  for (const TOptionEntry& entry : kOptions) {
    if (!entry.Heading.empty()) text += std::string(entry.Heading) + ":\n";
    text += HelpRow(entry, entry.Form);
    // An option with two ways of being given, such as --user, gets a second row.
    if (!entry.OtherForm.Placeholder.empty()) text += HelpRow(entry, entry.OtherForm);
  }
  return text + R"(
Exit status:
  0  an answer came (with --fail: with a status below 400); with
     --discover: at least one address book or calendar was found; with
     --check-server: no check failed
  1  with --fail: the status was 400 or above; with --discover: the walk
     ran but found no collection; with --check-server: a check failed
  2  the command line was wrong
  3  the URL was refused
  4  the connection failed or timed out, or the answer broke off
  5  the TLS handshake failed
  6  cancelled (Ctrl+C, SIGTERM, SIGHUP)
  7  the output could not be written
  8  with --check-server --write: the scratch collection or a lock in it was left behind
With --check-server the largest status that applies.
)";
}

// The table has static storage, so the span stays valid for the whole run.
std::span<const TOptionEntry> OptionTable() { return kOptions; }

}  // namespace halvorn::cli
