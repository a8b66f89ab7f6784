/*
 * Runs the server check on a worker thread and keeps its state for the GUI. Start checks the
 * input, settles the login and the options, and only then clears the last run and launches the
 * thread. The worker touches none of the result fields: each result and the final outcome are
 * posted as queued calls to this object's thread, which stores them and emits ResultDone or
 * Finished. The texts and the saved report are then made from what was stored. The one thing both
 * threads share during a run is the cancel signal.
 */
#include "app/checkserver/check_server_run.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QSaveFile>

#include <algorithm>
#include <set>

#include "app/lineview/memo_text.h"
#include "app/memory/credential_store.h"
#include "app/memory/window_settings.h"
#include "http/auth.h"
#include "http/credential_mask.h"
#include "http/scheme_rule.h"
#include "http/url.h"
#include "servercheck/report.h"

namespace halvorn {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString Counted(int n, const char* one, const char* many) {
  return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

}  // namespace

TCheckServerRun::TCheckServerRun(TCredentialStore& logins, QObject* parent) : QObject(parent), logins_(logins) {}

TCheckServerRun::~TCheckServerRun() {
  // Raised before the join, or the destructor would wait for the whole battery. Calls still queued
  // for this object are dropped with it, so no Finished follows.
  cancel_.Raise();
  Join();
}

void TCheckServerRun::Join() {
  // False before the first run and after an earlier join, so calling this twice does no harm.
  if (thread_.joinable()) thread_.join();
}

void TCheckServerRun::Cancel() {
  if (running_) cancel_.Raise();
}

QString TCheckServerRun::Start(TCheckServerInput input) {
  if (running_) return QStringLiteral("A check is still running.");
  input.Url = input.Url.trimmed();
  if (input.Url.isEmpty()) return QStringLiteral("Enter the server's URL.");
  const TUrl url = ReadUrl(QStringToBytes(input.Url), kRequestUrl);
  if (!url.Error.empty()) return Q("Invalid URL specified: " + url.Error);
  // A URL can read well and still have a scheme that a query may not use.
  if (const std::string refusal = SchemeRefusal(url.Scheme, TSchemeUse::Query); !refusal.empty())
    return Q(InvalidUrlMessage(refusal, " "));

  TServerCheckRequest request;
  // Login order: a typed user name wins, then the remembered login, then the one in the URL. A
  // password typed without a name is replaced by either of the latter, and with neither it does
  // not become the request's credentials.
  request.Url = url;
  // A login belongs to one origin: the one remembered for this URL's, else the URL's own.
  if (input.Username.isEmpty()) {
    if (const std::optional<TLogin> remembered = logins_.Recall(Q(url.Origin().Text()))) {
      input.Username = Q(remembered->Username);
      input.Password = Q(remembered->Password);
    } else if (const TUrlLogin given = url.Login(); given.Given()) {
      input.Username = Q(given.Username);
      input.Password = Q(given.Password);
    }
  }
  if (!input.Username.isEmpty()) {
    request.Credentials = {true, QStringToBytes(input.Username), QStringToBytes(input.Password)};
    if (const std::string problem = CredentialsProblem(request.Credentials.Username, request.Credentials.Password);
        !problem.empty())
      return Q(problem);
  }
  // The proxy and the CA file as a check takes them: Preferences, else the environment.
  const TWindowPreferences preferences = TWindowPreferences::Load();
  request.Options.Proxy = preferences.Proxy();
  request.Options.CAFile = QStringToBytes(preferences.CAFile);
  request.Options.Timeout = input.Timeout;
  // The request holds a pointer to this member, so the object must outlive the thread; the
  // destructor's join sees to that.
  request.Options.Cancel = &cancel_;
  request.Write = input.Write;
  // Only the writes use it: without them the field is left as it is.
  input.ScratchIn = input.ScratchIn.trimmed();
  const QStringList scratchIn =
      input.Write ? input.ScratchIn.split(QLatin1Char(' '), Qt::SkipEmptyParts) : QStringList();
  // One bad collection refuses the whole run before anything is sent. The text typed is masked in
  // the message, since it may carry a password.
  for (const QString& given : scratchIn) {
    const TUrl collection = ReadUrl(QStringToBytes(given), kRequestUrl);
    if (!collection.Error.empty())
      return Q("The collection to write in is not a URL (" + MaskUrlPassword(QStringToBytes(given)) +
               "): " + collection.Error);
    if (const std::string refusal = SchemeRefusal(collection.Scheme, TSchemeUse::Query); !refusal.empty())
      return Q("The collection to write in: " + InvalidUrlMessage(refusal, " "));
    request.ScratchIn.push_back(collection.Text);
  }
  request.Sender = sender_;

  // Up to here a refusal leaves the last run's results in place. Assigning to a std::thread that
  // is still joinable ends the program, hence the join; the reset keeps an earlier Cancel from
  // stopping this run.
  Join();
  cancel_.Reset();
  // Stored after the login was filled in, so Input() tells the one really used.
  input_ = std::move(input);
  order_.clear();
  for (const TCheckInfo& check : CheckCatalogue()) order_.emplace_back(check.Id);
  reached_ = 0;
  results_.clear();
  result_ = {};
  finished_ = false;
  running_ = true;
  request.OnResult = [this](const TCheckResult& result) {
    // The result is copied into the call, because the reference may not outlive the callback, and
    // results_ is then changed on this object's thread only.
    QMetaObject::invokeMethod(
        this,
        [this, result]() mutable {
          const auto at = std::ranges::find(order_, result.Id);
          // The check at place 36, counted from 0, makes this 37. The maximum keeps the count from
          // going back when a check gives several results or they come out of order; an unknown id
          // leaves it alone.
          if (at != order_.end()) reached_ = std::max(reached_, static_cast<int>(at - order_.begin()) + 1);
          results_.push_back(std::move(result));
          emit ResultDone(static_cast<int>(results_.size()) - 1);
        },
        Qt::QueuedConnection);
  };
  thread_ = std::thread([this, request = std::move(request)] {
    TServerCheckResult result = RunServerCheck(request);
    // Posted after the results to the same object, so Finished comes after every ResultDone.
    QMetaObject::invokeMethod(
        this,
        [this, result = std::move(result)]() mutable {
          result_ = std::move(result);
          running_ = false;
          finished_ = true;
          // The worker has nothing left to do but return, so this wait is short. running_ is
          // already false, so a slot on Finished may call Start.
          Join();
          emit Finished();
        },
        Qt::QueuedConnection);
  });
  return {};
}

QString TCheckServerRun::ProgressText() const { return QStringLiteral("check %1 of %2").arg(reached_).arg(Total()); }

TCheckCounts TCheckServerRun::GroupCounts(const std::string& group) const {
  TCheckCounts counts;
  for (const TCheckResult& r : results_)
    if (CheckGroup(r.Id) == group) counts.Add(r.Verdict.Level);
  return counts;
}

QString TCheckServerRun::FinishedText() const {
  if (!finished_) return {};
  const TServerCheckResult& r = result_;
  const TCheckCounts c = CountVerdicts(r.Results);
  // A check on several resources gives a verdict for each.
  std::set<std::string> ids;
  // Three results under two ids read "3 verdict(s) of 2 check(s)".
  for (const TCheckResult& result : r.Results) ids.insert(result.Id);
  const QString verdicts = QStringLiteral("%1 verdict(s) of %2 check(s)").arg(r.Results.size()).arg(ids.size());
  QString text;
  // Tested ahead of Failed(), so that the user's own cancel is not told as "Stopped".
  if (r.Failure == TFailureKind::Cancelled)
    text = QStringLiteral("Cancelled after %1.").arg(verdicts);
  else if (r.Failure.Failed())
    text = Q("Stopped: " + r.Failure.Text) + QStringLiteral(" (after %1).").arg(verdicts);
  else
    text = QStringLiteral("Done: %1.").arg(verdicts);
  text += QStringLiteral(" %1, %2, %3, %4 n/a.")
              .arg(Counted(c.Ok, "ok", "ok"), Counted(c.Warning, "warning", "warnings"),
                   Counted(c.Failure, "failure", "failures"))
              .arg(c.NotApplicable);
  if (r.ScratchLeft)
    text += QStringLiteral(" ") + Q(ScratchLeftText(r)) + QStringLiteral(".");
  else if (!r.ScratchUrl.empty())
    text += Q(" The scratch collection " + MaskUrlPassword(r.ScratchUrl) + " was removed.");
  return text;
}

TCheckReportFormat TCheckServerRun::FormatOfFile(const QString& path, TCheckReportFormat chosen) {
  // Case does not matter: "run.JSON" is JSON whatever was chosen.
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QStringLiteral("txt")) return TCheckReportFormat::Text;
  if (suffix == QStringLiteral("json")) return TCheckReportFormat::Json;
  if (suffix == QStringLiteral("xml")) return TCheckReportFormat::JUnit;
  return chosen;
}

QString TCheckServerRun::ReportPath(const QString& path, TCheckReportFormat& format) {
  format = FormatOfFile(path, format);
  // With JSON chosen, "run" becomes "run.json", while "run.log" keeps its name and is written as
  // JSON.
  if (!QFileInfo(path).suffix().isEmpty()) return path;
  switch (format) {
    case TCheckReportFormat::Text:
      return path + QStringLiteral(".txt");
    case TCheckReportFormat::Json:
      return path + QStringLiteral(".json");
    case TCheckReportFormat::JUnit:
      return path + QStringLiteral(".xml");
  }
  return path;
}

QString TCheckServerRun::SaveReport(const QString& path, TCheckReportFormat format) const {
  if (!finished_) return QStringLiteral("No check has finished yet.");
  std::string report;
  switch (format) {
    case TCheckReportFormat::Text:
      report = CheckText(result_);
      break;
    case TCheckReportFormat::Json:
      report = CheckJson(result_);
      break;
    case TCheckReportFormat::JUnit:
      report = CheckJUnit(result_);
      break;
  }
  // QSaveFile writes to a temporary file and replaces the target at commit, so a failed or short
  // write leaves an older report as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(report.data(), static_cast<qint64>(report.size())) != static_cast<qint64>(report.size()) ||
      !file.commit())
    return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
  return {};
}

}  // namespace halvorn
