#include "cli/run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/huge_pages.h"
#include "base/resources.h"
#include "certcheck/cert_session.h"
#include "cli/answer_output.h"
#include "cli/cert_report.h"
#include "cli/discover_report.h"
#include "cli/exit_status.h"
#include "cli/har_output.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/password.h"
#include "cli/report.h"
#include "discovery/discovery.h"
#include "format/request_file.h"
#include "http/auth.h"
#include "http/httpsend.h"
#include "http/scheme_rule.h"
#include "net/cancel.h"
#include "net/dns_records.h"
#include "net/failure.h"
#include "query/catalogue.h"
#include "query/query.h"
#include "servercheck/report.h"
#include "servercheck/server_check.h"

namespace halvorn::cli {

namespace {

int Status(TExitStatus status) { return static_cast<int>(status); }

// Flushed at once, so a message is out before the next step runs, and the lines of a long walk
// appear as they happen.
void Write(std::FILE* to, std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), to);
  std::fflush(to);
}

// Returns the status it was given. Usage errors alone get the second line that points to --help.
int Complain(const TCliStreams& io, const std::string& text, TExitStatus status) {
  Write(io.Err, "halvorn: " + text + "\n");
  if (status == TExitStatus::Usage) Write(io.Err, "Try 'halvorn --help' for more information.\n");
  return Status(status);
}

// The whole text on standard output; a write that fails is the run's outcome.
int Print(const TCliStreams& io, std::string_view text, TExitStatus status) {
  // The given status counts only once the flush has succeeded; otherwise WriteFailed takes its
  // place.
  TOutput out(io.Out);
  out.Write(text);
  if (!out.Flush()) return Complain(io, out.ErrorText(), TExitStatus::WriteFailed);
  return Status(status);
}

// Reads the file once into room of its size: a body of hundreds of MiB is
// then held once, not grown by doubling.
bool ReadFile(const std::string& path, std::string& bytes) {
  struct stat st {};
  // Only a regular file has a size to reserve by, so a directory, a pipe or a device is refused
  // here.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string read;
  read.reserve(static_cast<std::size_t>(st.st_size));
  AdviseHugePages(read);  // a file of hundreds of MiB faults in as large pages
  // The string's length becomes what the callback returns. A file that shrank after stat therefore
  // gives a shorter string, not one padded to st_size.
  read.resize_and_overwrite(static_cast<std::size_t>(st.st_size), [&](char* data, std::size_t size) {
    in.read(data, static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(in.gcount());
  });
  // A file that grew meanwhile: the rest too.
  if (in) read.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A short read sets the end-of-file and fail bits, which is no error here; bad() reports a real
  // read error.
  if (in.bad()) return false;
  // The caller's string is replaced only now, so a failed read leaves it as it was.
  bytes = std::move(read);
  return true;
}

// Both files are looked up when the text is made, and one that is not found shows as "(none)".
std::string VersionText() {
  const std::string help = FindProgramFile("help.html");
  const std::string bundle = CABundleFile();
  return std::string("halvorn ") + HALVORN_VERSION + "\nHelp: " + (help.empty() ? "(none)" : help) +
         "\nCA bundle: " + (bundle.empty() ? "(none)" : bundle) + "\n";
}

// The custom query as a request: --custom FILE as the Custom Query dialog's
// lines (each with LF, a closing CR LF line), or -X, -H and --data with the
// dialog's first choices for what is not given and the --data bytes exactly.
// Empty text when it is usable, else why not.
std::string CustomRequest(const TCliOptions& o, const TUrl& url, TRequest& request) {
  if (!o.CustomFile.empty()) {
    std::string text;
    if (!ReadFile(o.CustomFile, text)) return "cannot read the custom query file '" + o.CustomFile + "'";
    TLineList lines = TextToLines(text);
    if (lines.size() < 2 || lines[1].empty())
      return "the custom query file '" + o.CustomFile + "' needs a method line and a header line";
    lines.emplace_back("\r\n");  // the dialog's closing line, before the query's own
    request = BuildRequest(TCatalogueSource{kQueryCustom, &lines}, url);
  } else {
    TCommandLineSource source{o.Method, o.HeaderLines, o.Data.value_or("")};
    if (source.Body.starts_with('@')) {
      const std::string path = source.Body.substr(1);
      if (!ReadFile(path, source.Body)) return "cannot read the data file '" + path + "'";
    }
    request = BuildRequest(std::move(source), url);
  }
  if (o.Http11) request.Version = "1.1";
  return RequestError(request);
}

// Fills the request's credentials; empty text on success, else why not.
// Without --user the user information of the URL serves, as with curl.
std::string Credentials(const TCliOptions& o, const TUrl& url, const TCliStreams& io, TRequestCredentials& request) {
  if (!o.User) {
    const TUrlLogin given = url.Login();
    if (!given.Given()) return {};
    request.Enabled = true;
    request.Username = given.Username;
    request.Password = given.Password;
    return CredentialsProblem(request.Username, request.Password);
  }
  request.Enabled = true;
  const std::size_t colon = o.User->find(':');
  request.Username = o.User->substr(0, colon);
  if (colon != std::string::npos) {
    request.Password = o.User->substr(colon + 1);
  } else if (o.PasswordStdin) {
    if (std::string refusal = ReadPasswordLine(io.In, request.Password); !refusal.empty()) return refusal;
  } else {
    const std::string prompt = "Password for " + request.Username + ": ";
    if (std::string refusal = PromptPassword(io.TtyPath, prompt, request.Password); !refusal.empty()) return refusal;
  }
  return CredentialsProblem(request.Username, request.Password);
}

// The exit status of a URL that the reader refused or that is not http or
// https; 0 when it may be used.
int RefuseUrl(const TUrl& url, const TCliStreams& io) {
  if (!url.Error.empty()) return Complain(io, "Invalid URL specified: " + url.Error, TExitStatus::UrlRefused);
  if (const std::string refusal = SchemeRefusal(url.Scheme, TSchemeUse::Query); !refusal.empty())
    return Complain(io, InvalidUrlMessage(refusal, " "), TExitStatus::UrlRefused);
  return 0;
}

// The request kept in the file; empty text when it is usable, else why not.
std::string StoredRequest(const std::string& path, std::optional<TRequestFile>& file) {
  std::string text;
  if (!ReadFile(path, text)) return "cannot read the request file '" + path + "'";
  std::string error;
  file = ReadRequestFile(text, error);
  if (!file) return "'" + path + "' is not a request file: " + error;
  return {};
}

// Writes the HAR document when --har asked for it; the exit status of a
// file that could not be written, else the run's.
int WithHar(THarFile& har, const std::string& document, int status, const TCliStreams& io) {
  if (!har.Wanted()) return status;
  if (const std::string error = har.Write(document); !error.empty())
    return Complain(io, error, TExitStatus::WriteFailed);
  return status;
}

int QueryOutcome(const TCliOptions& o, const TQueryResult& result, TAnswerOutput& answer, TOutput& out,
                 const TCliStreams& io);
int DiscoveryOutcome(const TCliOptions& o, const TDiscoveryResult& result, const TCliStreams& io);

int RunQueryCommand(const TCliOptions& given, THarFile& har, const TCliStreams& io) {
  std::optional<TRequestFile> file;
  if (!given.RequestFile.empty())
    if (const std::string error = StoredRequest(given.RequestFile, file); !error.empty())
      return Complain(io, error, TExitStatus::Usage);
  // A URL on the command line takes the place of the file's.
  const TUrl url = ReadUrl(given.Url.empty() && file ? file->Url : given.Url, kRequestUrl);  // as curl reads it
  TCliOptions o = given;
  o.Url = url.Text;  // what the report names
  if (const int refused = RefuseUrl(url, io); refused != 0) return refused;

  TRequest request;
  if (file) {
    request = BuildRequest(file->Request, url);
    if (const std::string error = RequestError(request); !error.empty())
      return Complain(io, "the request file '" + o.RequestFile + "' cannot be sent: " + error, TExitStatus::Usage);
  } else if (o.QueryIndex == kQueryCustom) {
    if (const std::string error = CustomRequest(o, url, request); !error.empty())
      return Complain(io, error, TExitStatus::Usage);
  } else {
    request = BuildRequest(TCatalogueSource{o.QueryIndex}, url);
  }
  if (o.Http11) request.Version = "1.1";
  TRequestCredentials credentials;
  if (const std::string error = Credentials(o, url, io, credentials); !error.empty())
    return Complain(io, error, TExitStatus::Usage);

  TQueryOptions options;
  options.Timeout = o.TimeoutMs;
  options.CAFile = o.CAFile;
  options.Proxy.Proxy = o.Proxy;
  options.Proxy.NoProxy = o.NoProxy;
  TCancelSignal cancel;  // Ctrl+C ends the exchange, and the program then
  options.Cancel = &cancel;
  CancelOnInterrupt(&cancel);
  // The answer goes out as it arrives; nothing of the body is kept.
  TOutput out(io.Out);
  out.StopWaitingOn(&cancel);
  TAnswerOutput answer(o, out);
  TBodyCopy sink(answer, har.Wanted() ? kHarBodyLimit : 0);
  options.Sink = &sink;
  const TQueryResult result = RunRequest(std::move(request), credentials, options);
  CancelOnInterrupt(nullptr);
  const int status = QueryOutcome(o, result, answer, out, io);
  return WithHar(har, har.Wanted() ? QueryHar(result, sink) : std::string(), status, io);
}

// The exit status of the query once it ran, its failure said on stderr.
int QueryOutcome(const TCliOptions& o, const TQueryResult& result, TAnswerOutput& answer, TOutput& out,
                 const TCliStreams& io) {
  if (o.Verbose) Write(io.Err, VerboseText(result));
  if (!result.CredentialWarning.empty()) Write(io.Err, "halvorn: warning: " + result.CredentialWarning + "\n");
  answer.Finish(result);
  // Ctrl+C while the output waited for its reader: the exchange ended there.
  if (out.Cancelled())
    return Complain(io, std::string(FailureKindText(TFailureKind::Cancelled)), TExitStatus::Cancelled);
  if (out.Failed()) return Complain(io, out.ErrorText(), TExitStatus::WriteFailed);
  if (!result.Answered) return Complain(io, result.Failure.Text, ExitStatusFor(result.Failure.Kind));
  // The retry's failure, or its 401, is the outcome: said on stderr. Refused
  // credentials are an answer still, with the answer's exit status.
  if (result.Failure == TFailureKind::CredentialsRefused) {
    Write(io.Err, "halvorn: " + result.Failure.Text + "\n");
  } else if (result.Failure.Failed()) {
    return Complain(io, result.Failure.Text, ExitStatusFor(result.Failure.Kind));
  }
  return Status(ExitStatusForAnswer(result.StatusCode, o.Fail));
}

int RunCertCommand(const TCliOptions& o, const TCliStreams& io) {
  if (o.Url.empty()) return Complain(io, "no URL given", TExitStatus::Usage);
  const TUrl url = ReadUrl(o.Url, kCertificateUrl);
  if (!url.Error.empty()) return Complain(io, "Invalid URL specified: " + url.Error, TExitStatus::UrlRefused);
  const TCertCheckTarget target = CertCheckTarget(url);
  if (const std::string refusal = SchemeRefusal(target.Scheme, TSchemeUse::CertCheck); !refusal.empty())
    return Complain(io, InvalidUrlMessage(refusal, " "), TExitStatus::UrlRefused);

  TCertCheckSession session;
  session.Sock().SSL().ReadTimeout = o.TimeoutMs;
  session.Proxy.Proxy = o.Proxy;
  session.Proxy.NoProxy = o.NoProxy;
  TCancelSignal cancel;
  session.Sock().Cancel = &cancel;
  CancelOnInterrupt(&cancel);
  TFailure failure;
  try {
    failure = session.Open(target, o.CAFile.empty() ? CABundleFile() : o.CAFile);
  } catch (const std::exception& error) {
    failure = {TFailureKind::ConnectFailed, error.what()};
  }
  CancelOnInterrupt(nullptr);
  if (failure.Failed()) {
    if (failure.Kind == TFailureKind::Cancelled) return Complain(io, failure.Text, TExitStatus::Cancelled);
    return Complain(io, "SSL connection failed: " + failure.Text,
                    session.Sock().Activity.Connects == 0 ? TExitStatus::ConnectionFailed : TExitStatus::TlsFailed);
  }
  return Print(io, o.Json ? CertJson(o.Url, session.Content()) : CertText(session.Content()), TExitStatus::Answered);
}

int RunDiscoverCommand(const TCliOptions& o, THarFile& har, const TCliStreams& io) {
  // The walk's own reading: a URL without a scheme is not guessed at.
  const TUrl url = ReadUrl(o.Url);
  if (const int refused = RefuseUrl(url, io); refused != 0) return refused;
  if (!o.DnsServer.empty())
    if (const std::string error = CheckDnsServer(o.DnsServer); !error.empty())
      return Complain(io, error, TExitStatus::Usage);
  TRequestCredentials credentials;
  if (const std::string error = Credentials(o, url, io, credentials); !error.empty())
    return Complain(io, error, TExitStatus::Usage);

  TDiscoveryRequest request;
  request.Url = o.Url;
  request.AuthEnabled = credentials.Enabled;
  request.Username = credentials.Username;
  request.Password = credentials.Password;
  request.AllowOtherHost = o.AllowOtherHost;
  request.DnsServer = o.DnsServer;
  request.Timeout = o.TimeoutMs;
  request.CAFile = o.CAFile;
  request.Proxy.Proxy = o.Proxy;
  request.Proxy.NoProxy = o.NoProxy;
  TCancelSignal cancel;
  request.Cancel = &cancel;
  if (o.Verbose)
    request.OnStep = [&](const TDiscoveryStep& step) {
      TQueryResult exchanges;
      exchanges.Exchanges = step.Exchanges;
      if (!step.Exchanges.empty()) Write(io.Err, VerboseText(exchanges));
    };
  CancelOnInterrupt(&cancel);
  const TDiscoveryResult result = RunDiscovery(request);
  CancelOnInterrupt(nullptr);
  const int status = DiscoveryOutcome(o, result, io);
  return WithHar(har, har.Wanted() ? DiscoveryHar(result) : std::string(), status, io);
}

int DiscoveryOutcome(const TCliOptions& o, const TDiscoveryResult& result, const TCliStreams& io) {
  if (result.Failure == TFailureKind::UrlRefused)
    return Complain(io, "Invalid URL specified: " + result.Failure.Text, TExitStatus::UrlRefused);
  for (const std::string& warning : result.CredentialWarnings) Write(io.Err, "halvorn: warning: " + warning + "\n");
  if (const int written =
          Print(io, o.Json ? DiscoveryJson(o.Url, result) : DiscoveryText(result), TExitStatus::Answered);
      written != 0)
    return written;
  if (!result.Collections.empty()) return Status(TExitStatus::Answered);
  if (result.Failure == TFailureKind::Cancelled) return Complain(io, "cancelled", TExitStatus::Cancelled);
  if (result.Failure.Failed()) return Complain(io, result.Failure.Text, ExitStatusFor(result.Failure.Kind));
  return Status(TExitStatus::ErrorAnswer);
}

int RunCheckServerCommand(const TCliOptions& o, THarFile& har, const TCliStreams& io) {
  const TUrl url = ReadUrl(o.Url, kRequestUrl);
  if (const int refused = RefuseUrl(url, io); refused != 0) return refused;
  if (!o.DnsServer.empty())
    if (const std::string error = CheckDnsServer(o.DnsServer); !error.empty())
      return Complain(io, error, TExitStatus::Usage);
  // Refused before any request, so that CI learns of a wrong path at once.
  std::FILE* junit = nullptr;
  if (!o.JunitFile.empty()) {
    junit = std::fopen(o.JunitFile.c_str(), "wb");
    if (junit == nullptr)
      return Complain(io, "cannot create the JUnit file '" + o.JunitFile + "': " + std::strerror(errno),
                      TExitStatus::Usage);
  }
  TServerCheckRequest request;
  request.Url = url;
  if (const std::string error = Credentials(o, url, io, request.Credentials); !error.empty()) {
    if (junit != nullptr) std::fclose(junit);
    return Complain(io, error, TExitStatus::Usage);
  }
  request.Options.Timeout = o.TimeoutMs;
  request.Options.CAFile = o.CAFile;
  request.Options.Proxy.Proxy = o.Proxy;
  request.Options.Proxy.NoProxy = o.NoProxy;
  request.Groups = o.Only;
  request.Write = o.Write;
  request.DnsServer = o.DnsServer;
  request.ScratchIn = o.ScratchIn;
  TCancelSignal cancel;
  request.Options.Cancel = &cancel;
  // The lines go out as the checks end: a slow server shows where it is.
  TOutput out(io.Out);
  request.OnResult = [&](const TCheckResult& r) {
    if (!o.Json) {
      out.Write(CheckLine(r));
      out.Flush();
    }
    if (o.Verbose) {
      TQueryResult exchanges;
      exchanges.Exchanges = r.Exchanges;
      Write(io.Err, "* Check " + r.Id + " " + MaskUrlPassword(r.Target) + "\n" + VerboseText(exchanges));
    }
  };
  CancelOnInterrupt(&cancel);
  const TServerCheckResult result = RunServerCheck(request);
  CancelOnInterrupt(nullptr);

  out.Write(o.Json ? CheckJson(result) : CheckSummary(result));
  int status = CountVerdicts(result.Results).Failure > 0 ? Status(TExitStatus::ErrorAnswer) : 0;
  if (result.Failure.Failed()) {
    Write(io.Err, "halvorn: " + result.Failure.Text + "\n");
    status = std::max(status, Status(ExitStatusFor(result.Failure.Kind)));
  }
  if (junit != nullptr) {
    const std::string xml = CheckJUnit(result);
    const bool written = std::fwrite(xml.data(), 1, xml.size(), junit) == xml.size();
    if (std::fclose(junit) != 0 || !written) {
      Write(io.Err, "halvorn: cannot write the JUnit file '" + o.JunitFile + "'\n");
      status = std::max(status, Status(TExitStatus::WriteFailed));
    }
  }
  // Last, so that it is the line a user sees.
  if (result.ScratchLeft) {
    const std::string left = "halvorn: " + ScratchLeftText(result) + "\n";
    if (!o.Json) out.Write(left);
    Write(io.Err, left);
    status = std::max(status, Status(TExitStatus::ScratchLeft));
  }
  for (const std::string& url : result.MadeLeft) {
    const std::string left = "halvorn: " + std::string(url.ends_with('/') ? "the collection " : "the resource ") +
                             MaskUrlPassword(url) + " that the run made was left behind; delete it by hand\n";
    if (!o.Json) out.Write(left);
    Write(io.Err, left);
    status = std::max(status, Status(TExitStatus::ScratchLeft));
  }
  if (!out.Flush()) {
    Write(io.Err, "halvorn: " + out.ErrorText() + "\n");
    status = std::max(status, Status(TExitStatus::WriteFailed));
  }
  return WithHar(har, har.Wanted() ? CheckServerHar(result) : std::string(), status, io);
}

}  // namespace

int RunCommandLine(int argc, char* argv[], const TCliStreams& io) {
  const TParseResult parsed = ParseCommandLine(argc, argv);
  if (!parsed.Error.empty()) return Complain(io, parsed.Error, TExitStatus::Usage);
  const TCliOptions& o = parsed.Options;
  HidePasswordArgument(argc, argv, o.User.value_or(""));
  switch (o.Mode) {
    case TMode::Help:
      return Print(io, HelpText(), TExitStatus::Answered);
    case TMode::Version:
      return Print(io, VersionText(), TExitStatus::Answered);
    case TMode::Cert:
    case TMode::Discover:
    case TMode::CheckServer:
    case TMode::Query:
      break;
  }
  if (!o.CAFile.empty()) {
    std::string ignored;
    if (!ReadFile(o.CAFile, ignored))
      return Complain(io, "cannot read the CA file '" + o.CAFile + "'", TExitStatus::Usage);
  }
  THarFile har;
  if (!o.HarFile.empty())
    if (const std::string error = har.Create(o.HarFile); !error.empty()) return Complain(io, error, TExitStatus::Usage);
  if (o.Mode == TMode::Discover) return RunDiscoverCommand(o, har, io);
  if (o.Mode == TMode::CheckServer) return RunCheckServerCommand(o, har, io);
  return o.Mode == TMode::Cert ? RunCertCommand(o, io) : RunQueryCommand(o, har, io);
}

}  // namespace halvorn::cli
