#include "cli/run.h"

#include <sys/stat.h>

#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/resources.h"
#include "certcheck/cert_session.h"
#include "cli/cert_report.h"
#include "cli/exit_status.h"
#include "cli/interrupt.h"
#include "net/cancel.h"
#include "net/error_text.h"
#include "cli/options.h"
#include "cli/password.h"
#include "cli/report.h"
#include "http/httpsend.h"
#include "http/uri.h"
#include "query/query.h"

namespace halvorn::cli {

namespace {

int Status(TExitStatus status) { return static_cast<int>(status); }

void Write(std::FILE* to, std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), to);
  std::fflush(to);
}

int Complain(const TCliStreams& io, const std::string& text, TExitStatus status) {
  Write(io.Err, "halvorn: " + text + "\n");
  if (status == TExitStatus::Usage) Write(io.Err, "Try 'halvorn --help' for more information.\n");
  return Status(status);
}

bool ReadFile(const std::string& path, std::string& bytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::string VersionText() {
  const std::string help = FindProgramFile("help.html");
  const std::string bundle = CABundleFile();
  return std::string("halvorn ") + HALVORN_VERSION + "\nHelp: " + (help.empty() ? "(none)" : help) +
         "\nCA bundle: " + (bundle.empty() ? "(none)" : bundle) + "\n";
}

// The custom query's lines: method, header line, and for --custom the body
// lines; a --data body goes into body exactly. Empty text when they are
// usable, else why not.
std::string CustomLines(const TCliOptions& o, TLineList& lines, std::optional<std::string>& body) {
  if (!o.CustomFile.empty()) {
    std::string text;
    if (!ReadFile(o.CustomFile, text)) return "cannot read the custom query file '" + o.CustomFile + "'";
    // The lines of the Custom Query dialog: the text's lines and a closing
    // CR LF line.
    lines = TextToLines(text);
    if (lines.size() < 2 || lines[1].empty())
      return "the custom query file '" + o.CustomFile + "' needs a method line and a header line";
    lines.emplace_back("\r\n");
    return {};
  }
  // The dialog's first choices stand in for what is not given.
  lines = {o.Method.empty() ? "PROPFIND" : o.Method, "Depth: 0"};
  if (!o.HeaderLines.empty()) {
    // One header line in the query; the transport writes each LF as a line end.
    lines[1] = o.HeaderLines.front();
    for (std::size_t i = 1; i < o.HeaderLines.size(); ++i) lines[1] += "\n" + o.HeaderLines[i];
  }
  // Without --data the request has no body; with it, exactly its bytes.
  body = o.Data ? *o.Data : std::string();
  if (!body->empty() && body->front() == '@') {
    const std::string path = body->substr(1);
    if (!ReadFile(path, *body)) return "cannot read the data file '" + path + "'";
  }
  return {};
}

// Fills the request's credentials; empty text on success, else why not.
std::string Credentials(const TCliOptions& o, const TCliStreams& io, HTTPrequestType& request) {
  if (!o.User) return {};
  request.AuthEnabled = true;
  const std::size_t colon = o.User->find(':');
  request.Username = o.User->substr(0, colon);
  if (colon != std::string::npos) {
    request.Password = o.User->substr(colon + 1);
  } else if (o.PasswordStdin) {
    if (!ReadPasswordLine(io.In, request.Password)) return "no password on standard input";
  } else if (!PromptPassword(io.TtyPath, "Password for " + request.Username + ": ", request.Password)) {
    return "no terminal to ask for the password on; use --password-stdin";
  }
  return {};
}

int RunQueryCommand(const TCliOptions& given, const TCliStreams& io) {
  TCliOptions o = given;
  o.Url = WithDefaultScheme(o.Url, "http");  // read as curl reads it
  try {
    const std::string scheme = UpperCase(ParseURI(o.Url).Protocol);
    if (scheme != "HTTP" && scheme != "HTTPS")
      return Complain(io, "Invalid URL specified. Only HTTP and HTTPS connections are supported.",
                      TExitStatus::UrlRefused);
  } catch (const EConvertError& error) {
    return Complain(io, std::string("Invalid URL specified: ") + error.what(), TExitStatus::UrlRefused);
  }

  HTTPrequestType request;
  request.URL = o.Url;
  request.QueryIndex = o.QueryIndex;
  TLineList customLines;
  TQueryOptions options;
  if (o.QueryIndex == kQueryCustom) {
    if (const std::string error = CustomLines(o, customLines, options.ExactBody); !error.empty())
      return Complain(io, error, TExitStatus::Usage);
  }
  request.CustomLines = &customLines;
  if (const std::string error = Credentials(o, io, request); !error.empty())
    return Complain(io, error, TExitStatus::Usage);

  options.Timeout = o.TimeoutMs;
  options.CAFile = o.CAFile;
  options.Proxy.Proxy = o.Proxy;
  options.Proxy.NoProxy = o.NoProxy;
  TCancelSignal cancel;  // Ctrl+C ends the exchange, and the program then
  options.Cancel = &cancel;
  CancelOnInterrupt(&cancel);
  const TQueryResult result = RunQueryDetailed(request, options);
  CancelOnInterrupt(nullptr);

  if (o.Verbose) Write(io.Err, VerboseText(result));
  if (o.Json) Write(io.Out, QueryJson(o, result));
  if (!result.Answered) return Complain(io, result.FailureText, ExitStatusFor(result.Failure));
  if (!o.Json) Write(io.Out, AnswerText(result, o.Part));
  return Status(ExitStatusForAnswer(result.StatusCode, o.Fail));
}

int RunCertCommand(const TCliOptions& o, const TCliStreams& io) {
  if (o.Url.empty()) return Complain(io, "no URL given", TExitStatus::Usage);
  TCertCheckTarget target;
  try {
    target = CertCheckTarget(WithDefaultScheme(o.Url, "https"));
  } catch (const EConvertError& error) {
    return Complain(io, std::string("Invalid URL specified: ") + error.what(), TExitStatus::UrlRefused);
  }
  if (UpperCase(target.Scheme) != "HTTPS")
    return Complain(io, "Invalid URL specified. SSL certificate checking can only be done on HTTPS connections.",
                    TExitStatus::UrlRefused);

  TCertCheckSession session;
  session.Sock().SSL().ReadTimeout = o.TimeoutMs;
  session.Proxy.Proxy = o.Proxy;
  session.Proxy.NoProxy = o.NoProxy;
  TCancelSignal cancel;
  session.Sock().Cancel = &cancel;
  CancelOnInterrupt(&cancel);
  bool opened = false;
  try {
    opened = session.Open(target, o.CAFile.empty() ? CABundleFile() : o.CAFile);
  } catch (const std::exception&) {
    opened = false;
  }
  CancelOnInterrupt(nullptr);
  if (!opened) {
    const int error = session.Sock().LastError();
    const std::string why = session.FailureText();
    if (error == kErrCancelled) return Complain(io, why, TExitStatus::Cancelled);
    return Complain(io, "SSL connection failed: " + why,
                    session.Sock().Activity.Connects == 0 ? TExitStatus::ConnectionFailed : TExitStatus::TlsFailed);
  }
  Write(io.Out, o.Json ? CertJson(o.Url, session.Content()) : CertText(session.Content()));
  return Status(TExitStatus::Answered);
}

}  // namespace

int RunCommandLine(int argc, char* argv[], const TCliStreams& io) {
  const TParseResult parsed = ParseCommandLine(argc, argv);
  if (!parsed.Error.empty()) return Complain(io, parsed.Error, TExitStatus::Usage);
  const TCliOptions& o = parsed.Options;
  if (o.User) HidePasswordArgument(argc, argv, *o.User);
  switch (o.Mode) {
    case TMode::Help: Write(io.Out, HelpText()); return Status(TExitStatus::Answered);
    case TMode::Version: Write(io.Out, VersionText()); return Status(TExitStatus::Answered);
    case TMode::Cert:
    case TMode::Query: break;
  }
  if (!o.CAFile.empty()) {
    std::string ignored;
    if (!ReadFile(o.CAFile, ignored)) return Complain(io, "cannot read the CA file '" + o.CAFile + "'", TExitStatus::Usage);
  }
  return o.Mode == TMode::Cert ? RunCertCommand(o, io) : RunQueryCommand(o, io);
}

}  // namespace halvorn::cli
