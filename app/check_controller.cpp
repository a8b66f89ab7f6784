#include "app/check_controller.h"

#include "app/details/body_format.h"
#include "app/exchange_worker.h"
#include "app/request_memory.h"
#include "app/urlcheck.h"
#include "http/scheme_rule.h"
#include "http/uri.h"
#include "net/error_text.h"
#include "query/catalogue.h"

namespace halvorn {

TCheckController::TCheckController(TCheckPrompts& prompts, TExchangeWorker& worker, QObject* parent)
    : QObject(parent), prompts_(prompts), worker_(worker) {}

void TCheckController::SetRunner(TRunner runner) { runner_ = std::move(runner); }

TPreparedCheck TCheckController::Prepare(const TCheckInput& input) {
  TPreparedCheck check;
  // The scheme as typed decides; the request reads the URL as the
  // transport does, and what it refuses is refused in words here.
  const std::string refusal = SchemeRefusal(ParseURI(input.UrlText).Protocol, TSchemeUse::Query);
  if (!refusal.empty()) {
    prompts_.Refuse("Web Server Connection Error", InvalidUrlMessage(refusal, "\n\n"));
    return check;
  }
  TRequest request = RequestFor(input.UrlText);
  if (!request.Url.Error.empty()) throw EConvertError(request.Url.Error);
  const std::string cancelled = NetErrorText(kErrCancelled, 0, {});

  if (input.AuthEnabled) {
    const TOrigin origin{request.Url.Scheme, request.Url.Host, request.Url.Port, input.UrlText};
    const std::optional<TCredentials> entered = prompts_.AskCredentials(origin, CredentialPrefill(CredentialMemory()));
    if (!entered) {
      check.Status = cancelled;
      return check;
    }
    AcceptCredentials(CredentialMemory(), *entered);
    check.Credentials = {true, entered->Username, entered->Password};
  }

  if (input.QueryIndex >= kQueryCustom || input.EditFirst) {
    const TRequestDraft start =
        input.EditFirst ? DraftOfCatalogue(input.QueryIndex) : RememberedDraftOrDefault();
    const std::optional<TRequestDraft> draft = prompts_.EditRequest(start, input.UrlText);
    if (!draft) {
      check.Status = cancelled;
      return check;
    }
    if (const std::string why = DraftError(*draft); !why.empty()) {
      prompts_.Refuse("Halvorn: Custom Query", why);
      check.Status = why;
      return check;
    }
    RememberDraft(*draft);
    request = RequestFromDraft(*draft, input.UrlText);
  } else {
    request = CatalogueRequest(input.QueryIndex, input.UrlText);
  }
  check.Request = std::move(request);
  return check;
}

void TCheckController::Run(const TPreparedCheck& check, const TQueryOptions& options) {
  auto outcome = std::make_shared<TCheckOutcome>();
  outcome->Request = *check.Request;
  outcome->Username = check.Credentials.Username;
  worker_.Run(
      [outcome, credentials = check.Credentials, options, runner = runner_] {
        TQueryResult& result = outcome->Result;
        result = runner ? runner(outcome->Request, credentials, options)
                        : RunRequest(outcome->Request, credentials, options);
        outcome->ContentType = ContentTypeOf(result.HeaderLines);
        outcome->BodyBytes = result.Body.size();
        // A large body's line index is built here, not on the GUI thread.
        outcome->Body = TLineView::Prepare(std::move(result.Body));
      },
      this, [this, outcome] { emit Finished(outcome); });
}

}  // namespace halvorn
