#include "cli/options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <algorithm>

namespace halvorn::cli {

namespace {

// Long options without a short form.
enum : int {
  kCustom = 1000,
  kBody,
  kHeaders,
  kJson,
  kCert,
  kPasswordStdin,
  kTimeout,
  kCAFile,
  kProxy,
  kNoProxy,
};

constexpr char kShortOptions[] = ":hVq:X:H:d:u:vf";

const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"query", required_argument, nullptr, 'q'},
    {"request", required_argument, nullptr, 'X'},
    {"header", required_argument, nullptr, 'H'},
    {"data", required_argument, nullptr, 'd'},
    {"custom", required_argument, nullptr, kCustom},
    {"body", no_argument, nullptr, kBody},
    {"headers", no_argument, nullptr, kHeaders},
    {"verbose", no_argument, nullptr, 'v'},
    {"json", no_argument, nullptr, kJson},
    {"cert", required_argument, nullptr, kCert},
    {"user", required_argument, nullptr, 'u'},
    {"password-stdin", no_argument, nullptr, kPasswordStdin},
    {"fail", no_argument, nullptr, 'f'},
    {"timeout", required_argument, nullptr, kTimeout},
    {"ca-file", required_argument, nullptr, kCAFile},
    {"proxy", required_argument, nullptr, kProxy},
    {"noproxy", required_argument, nullptr, kNoProxy},
    {nullptr, 0, nullptr, 0},
};

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Seconds as a positive decimal number, to whole milliseconds (at least one).
bool ParseSeconds(const char* text, std::int32_t& milliseconds) {
  errno = 0;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno != 0 || !std::isfinite(seconds) || seconds <= 0 ||
      seconds > 2147483.0)
    return false;
  milliseconds = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(seconds * 1000)));
  return true;
}

// The option as the user wrote it: a long one by its name, a short one by
// its letter.
std::string OptionText(char* const argv[]) {
  const std::string given = optind > 0 ? argv[optind - 1] : "";
  if (given.rfind("--", 0) == 0) return given.substr(0, given.find('='));
  return std::string("-") + static_cast<char>(optopt);
}

// What the options together still lack or contradict.
std::string CheckCombination(const TCliOptions& o, bool customParts, bool queryGiven) {
  if (o.Mode == TMode::Help || o.Mode == TMode::Version) return {};
  if (o.Mode == TMode::Cert) {
    if (queryGiven || customParts || !o.CustomFile.empty() || o.User || o.PasswordStdin ||
        o.Part != TPart::All || o.Fail)
      return "--cert takes no query, credential or output-part options";
    return {};
  }
  if (o.Url.empty()) return "no URL given";
  if (o.Part != TPart::All && o.Json) return "--json writes the whole answer; leave out --body and --headers";
  if (customParts && !o.CustomFile.empty()) return "--custom excludes --request, --header and --data";
  if ((customParts || !o.CustomFile.empty()) && o.QueryIndex != 10)
    return "--request, --header, --data and --custom make a custom query; --query " + o.QueryName + " does not take them";
  if (o.PasswordStdin && !o.User) return "--password-stdin needs --user NAME";
  if (o.PasswordStdin && o.User->find(':') != std::string::npos)
    return "--password-stdin and a password in --user exclude each other";
  return {};
}

}  // namespace

TParseResult ParseCommandLine(int argc, char* const argv[]) {
  TParseResult result;
  TCliOptions& o = result.Options;
  bool customParts = false;
  bool queryGiven = false;
  bool partGiven = false;
  const auto fail = [&result](std::string text) {
    result.Error = std::move(text);
    return result;
  };

  opterr = 0;
  optind = 0;  // start afresh: the parse may run more than once in a process
  for (;;) {
    const int code = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (code == -1) break;
    switch (code) {
      case 'h': o.Mode = TMode::Help; break;
      case 'V': o.Mode = TMode::Version; break;
      case 'q': {
        std::uint16_t index = 0;
        for (; index < std::size(kQueryNames); ++index) {
          if (kQueryNames[index] == optarg) break;
        }
        if (index == std::size(kQueryNames)) return fail(std::string("unknown query name '") + optarg + "'");
        o.QueryIndex = index;
        o.QueryName = optarg;
        queryGiven = true;
        break;
      }
      case 'X':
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
        o.Data = optarg;
        customParts = true;
        break;
      case kCustom: o.CustomFile = optarg; break;
      case kBody:
      case kHeaders: {
        const TPart part = code == kBody ? TPart::Body : TPart::Headers;
        if (partGiven && o.Part != part) return fail("--body and --headers exclude each other");
        o.Part = part;
        partGiven = true;
        break;
      }
      case 'v': o.Verbose = true; break;
      case kJson: o.Json = true; break;
      case kCert:
        o.Mode = TMode::Cert;
        o.Url = optarg;
        break;
      case 'u': o.User = optarg; break;
      case kPasswordStdin: o.PasswordStdin = true; break;
      case 'f': o.Fail = true; break;
      case kTimeout:
        if (!ParseSeconds(optarg, o.TimeoutMs))
          return fail(std::string("--timeout needs a positive number of seconds, not '") + optarg + "'");
        break;
      case kCAFile: o.CAFile = optarg; break;
      case kProxy: o.Proxy = optarg; break;
      case kNoProxy: o.NoProxy = optarg; break;
      case ':': return fail("option '" + OptionText(argv) + "' needs an argument");
      default: return fail("unrecognized option '" + OptionText(argv) + "'");
    }
  }

  if (o.Mode == TMode::Help || o.Mode == TMode::Version) return result;
  const int operands = argc - optind;
  if (o.Mode == TMode::Cert) {
    if (operands > 0) return fail("--cert takes its URL as its argument; no other URL");
  } else if (operands > 1) {
    return fail("one URL only; " + std::to_string(operands) + " given");
  } else if (operands == 1) {
    o.Url = argv[optind];
  }
  if ((customParts || !o.CustomFile.empty()) && !queryGiven) {
    o.QueryIndex = 10;
    o.QueryName = "custom";
  }
  result.Error = CheckCombination(o, customParts, queryGiven);
  return result;
}

void HidePasswordArgument(int argc, char* argv[], const std::string& user) {
  const std::size_t colon = user.find(':');
  if (colon == std::string::npos || colon + 1 == user.size()) return;
  for (int i = 1; i < argc; ++i) {
    // The value stands alone, after "--user=" or glued to "-u".
    const std::string_view arg(argv[i]);
    if (arg.size() < user.size() || arg.substr(arg.size() - user.size()) != user) continue;
    const std::string_view before = arg.substr(0, arg.size() - user.size());
    if (!before.empty() && before != "-u" && before != "--user=" && before.find('=') == std::string_view::npos) continue;
    std::fill(argv[i] + (arg.size() - user.size()) + colon + 1, argv[i] + arg.size(), '*');
  }
}

std::string HelpText() {
  return R"(Usage: halvorn [OPTION]... URL
       halvorn --cert URL [--json] [--timeout SECONDS] [--ca-file FILE]
Send one HTTP, WebDAV or CardDAV query to URL and print exactly what the
server answers: the status line, the header lines, an empty line and the body.
With no arguments at all the window opens.

Query:
  -q, --query NAME        head (the default), options, allprop-0, allprop-1,
                          allprop-infinity, propname-0, propname-1,
                          propname-infinity, addressbook, vcards, custom
  -X, --request METHOD    custom query: the method (default PROPFIND)
  -H, --header LINE       custom query: a request header line; repeatable
                          (default "Depth: 0")
  -d, --data TEXT         custom query: the body; @FILE reads it from FILE
      --custom FILE       custom query from FILE: the method on the first line,
                          the header line on the second, the body after them
Credentials:
  -u, --user NAME         ask for the password on the terminal (no echo)
  -u, --user NAME:PASSWORD
                          password on the command line, where other users of
                          this machine can see it
      --password-stdin    read the password from the first line of stdin
Output:
      --headers           only the status line and the header lines
      --body              only the body, byte for byte
  -v, --verbose           also each request as sent (credentials masked) and
                          its timings, on standard error
      --json              one JSON document with everything
  -f, --fail              exit 1 when the status is 400 or above
Connection:
      --timeout SECONDS   longest wait for the server (default 90)
      --ca-file FILE      PEM CA certificates for https
      --proxy URL         go through this http proxy ([user:password@]host[:port];
                          "" for none); without it http_proxy, https_proxy,
                          all_proxy and no_proxy are honoured as by curl
      --noproxy LIST      hosts that go direct: names (with their subdomains),
                          addresses or CIDR blocks, comma-separated; "*" for all
Certificate:
      --cert URL          show the certificate of an https server: every line
                          of the certificate viewer
  -h, --help              show this help and exit
  -V, --version           show the version, help file and CA bundle, and exit

Exit status:
  0  an answer came (with --fail: with a status below 400)
  1  with --fail: the status was 400 or above
  2  the command line was wrong
  3  the URL was refused
  4  the connection failed or timed out, or the answer broke off
  5  the TLS handshake failed
  6  cancelled (Ctrl+C)
)";
}

}  // namespace halvorn::cli
