#include "app/checkflow/check_controller.h"

#include "app/checkflow/exchange_worker.h"
#include "app/checkflow/url_field.h"
#include "app/memory/request_memory.h"
#include "format/content_type.h"
#include "http/auth.h"
#include "http/scheme_rule.h"
#include "net/failure.h"

namespace halvorn {

TCheckController::TCheckController(TCheckPrompts& prompts, TExchangeWorker& worker, QObject* parent,
                                   TCredentialStore* store)
    : QObject(parent), prompts_(prompts), worker_(worker), store_(store ? *store : TCredentialStore::Shared()) {}

void TCheckController::SetRunner(TRunner runner) { runner_ = std::move(runner); }

TPreparedCheck TCheckController::Prepare(const TCheckInput& input) {
  TPreparedCheck check;
  check.QueryIndex = input.QueryIndex;
  const TUrl& url = input.Url;
  if (!url.Error.empty()) throw EConvertError(url.Error);
  if (const std::string refusal = SchemeRefusal(url.Scheme, TSchemeUse::Query); !refusal.empty()) {
    prompts_.Refuse("Web Server Connection Error", InvalidUrlMessage(refusal, "\n\n"));
    return check;
  }
  if (input.AuthEnabled && !AskLogin(url, check)) return check;

  if (input.PlainGet) {
    check.Request = BuildRequest(TPlainSource{"GET"}, url);
  } else if (input.QueryIndex >= kQueryCustom || input.EditFirst || input.Start) {
    EditedRequest(input, check);
  } else {
    check.Request = BuildRequest(TCatalogueSource{input.QueryIndex}, url);
  }
  return check;
}

bool TCheckController::AskLogin(const TUrl& url, TPreparedCheck& check) {
  const std::string cancelled = std::string(FailureKindText(TFailureKind::Cancelled));
  // A login belongs to one origin: what was remembered for another is
  // never offered here.
  const TOrigin origin = url.Origin();
  const QString originText = QString::fromStdString(origin.Text());
  TEnteredLogin prefill;
  if (const std::optional<TLogin> remembered = store_.Recall(originText)) {
    prefill = {remembered->Username, remembered->Password, true};
  } else {
    const TUrlLogin given = url.Login();
    prefill = {given.Username, given.Password, false};
  }
  check.Notice = store_.TakeNotice().toStdString();
  const std::optional<TEnteredLogin> entered = prompts_.AskCredentials(origin, prefill);
  if (!entered) {
    check.Status = cancelled;
    return false;
  }
  if (const std::string problem = CredentialsProblem(entered->Username, entered->Password); !problem.empty()) {
    prompts_.Refuse("User Authentication", problem);
    check.Status = problem;
    return false;
  }
  store_.Keep(originText, {entered->Username, entered->Password}, entered->Remember);
  if (const QString kept = store_.TakeNotice(); !kept.isEmpty()) check.Notice = kept.toStdString();
  check.KeyringMissing = store_.TakeKeyringMissing();
  check.Credentials = {true, entered->Username, entered->Password};
  return true;
}

bool TCheckController::EditedRequest(const TCheckInput& input, TPreparedCheck& check) {
  const std::string cancelled = std::string(FailureKindText(TFailureKind::Cancelled));
  const TRequestDraft start = input.Start       ? *input.Start
                              : input.EditFirst ? DraftOfCatalogue(input.QueryIndex)
                                                : RememberedDraftOrDefault();
  std::optional<TRequestDraft> draft = prompts_.EditRequest(start, input.Url);
  if (!draft) {
    check.Status = cancelled;
    return false;
  }
  if (const std::string why = DraftError(*draft); !why.empty()) {
    prompts_.Refuse("Halvorn: Custom Query", why);
    check.Status = why;
    return false;
  }
  // The editor's URL field: the URL it opened with unless changed there.
  TUrl url = draft->UrlText.empty() ? input.Url : ReadUrl(draft->UrlText, kRequestUrl);
  draft->UrlText.clear();
  RememberDraft(*draft);
  check.QueryIndex = kQueryCustom;
  if (!url.Error.empty()) {
    prompts_.Refuse("Halvorn: Custom Query", url.Error);
    check.Status = url.Error;
    return false;
  }
  if (const std::string refusal = SchemeRefusal(url.Scheme, TSchemeUse::Query); !refusal.empty()) {
    prompts_.Refuse("Web Server Connection Error", InvalidUrlMessage(refusal, "\n\n"));
    check.Status = refusal;
    return false;
  }
  // The login was given for the first URL's origin: another origin asks anew.
  if (check.Credentials.Enabled && url.Origin() != input.Url.Origin()) {
    check.Credentials = {};
    if (!AskLogin(url, check)) return false;
  }
  TRequest request;
  if (const std::string why = BuildDraftRequest(*draft, std::move(url), input.BodyLimit, request); !why.empty()) {
    prompts_.Refuse("Halvorn: Custom Query", why);
    check.Status = why;
    return false;
  }
  check.Request = std::move(request);
  return true;
}

void TCheckController::Run(const TPreparedCheck& check, const TQueryOptions& options) {
  auto outcome = std::make_shared<TCheckOutcome>();
  outcome->Request = *check.Request;
  outcome->Username = check.Credentials.Username;
  worker_.Run(
      [outcome, credentials = check.Credentials, options = options, runner = runner_]() mutable {
        TQueryResult& result = outcome->Result;
        // The body's lines are indexed as it arrives: after the last byte
        // only the handoff is left.
        TLineIndexBuilder lines;
        bool indexing = true;
        options.OnBodyArrived = [&lines, &indexing](std::string_view body) noexcept {
          if (!indexing) return;
          try {
            lines.Add(body);
          } catch (const std::bad_alloc&) {
            // The transport must not see this; the index is made after the
            // last byte instead, where running out of memory is reported.
            indexing = false;
            lines = TLineIndexBuilder();
          }
        };
        try {
          result = runner ? runner(outcome->Request, credentials, options)
                          : RunRequest(outcome->Request, credentials, options);
          outcome->ContentType = ContentTypeOf(result.HeaderLines);
          outcome->BodyBytes = result.Body.size();
          // A large body's line index is finished here, not on the GUI thread.
          outcome->Body = TLineViewText::Prepare(std::move(result.Body), lines);
        } catch (const std::bad_alloc&) {
          // What was received goes back; the window says why there is nothing.
          result = TQueryResult();
          outcome->Body = TLineViewText();
          result.Failure = {TFailureKind::OutOfMemory, std::string(FailureKindText(TFailureKind::OutOfMemory))};
        }
      },
      this,
      [this, outcome] {
        // The keyring keeps a password while the request runs; a refusal is told with the outcome.
        outcome->Notice = store_.TakeNotice().toStdString();
        emit Finished(outcome);
      });
}

}  // namespace halvorn
