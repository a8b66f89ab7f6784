#pragma once
// The window's check, without the window: read what the form says, ask for
// credentials and (for the custom query) the request, build the request,
// run it on the worker thread and hand back what came. The dialogs are
// behind TCheckPrompts, so a test drives the whole flow without modal
// windows.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/checkflow/check_prompts.h"
#include "app/lineview/line_view.h"
#include "app/memory/credential_store.h"
#include "query/query.h"

namespace halvorn {

class TExchangeWorker;

// What the form says when Check is pressed.
struct TCheckInput {
  TUrl Url;  // the URL field read once, with the request rules; a request file's own when Start is one
  std::uint16_t QueryIndex = 0;
  bool AuthEnabled = false;
  // Open the request editor on the selected query first ("Edit as Custom
  // Query"): the edited request goes out, not the catalogue's.
  bool EditFirst = false;
  // Send GET to the URL as typed, whatever the query type says.
  bool PlainGet = false;
  // Most bytes a body file may hold.
  std::uint64_t BodyLimit = std::uint64_t{1} << 30;
  // Open the request editor on this request first (a request file opened),
  // whatever the query type says.
  std::optional<TRequestDraft> Start;
};

// A request ready to run, or why there is none.
struct TPreparedCheck {
  std::optional<TRequest> Request;
  TRequestCredentials Credentials;
  std::string Status;  // for the status bar when nothing is sent
  std::string Notice;  // about the keyring, for the status bar after the run
  // The login was kept for this run only, as no keyring is running: said
  // once per run.
  bool KeyringMissing = false;
  // The query the form names once this one is sent: the custom query after
  // the editor, so that the next Check repeats what was sent.
  std::uint16_t QueryIndex = 0;
};

// What a run produced, ready for the window.
struct TCheckOutcome {
  TRequest Request;
  std::string Username;
  TQueryResult Result;
  TLineViewText Body;  // the body with its line index, built off the window's thread
  std::uint64_t BodyBytes = 0;
  std::string ContentType;
  std::string Notice;  // about the keyring, when it answered while the request ran
};

class TCheckController : public QObject {
  Q_OBJECT
 public:
  using TRunner = std::function<TQueryResult(const TRequest&, const TRequestCredentials&, const TQueryOptions&)>;

  // store: where logins are remembered; the window's shared one unless given.
  TCheckController(TCheckPrompts& prompts, TExchangeWorker& worker, QObject* parent = nullptr,
                   TCredentialStore* store = nullptr);

  // The engine the run calls; RunRequest unless set (tests see the request).
  void SetRunner(TRunner runner);

  // Asks what the check needs. A URL the reader refused throws
  // EConvertError with its reason, as the window's actions do; a scheme that
  // is not accepted is refused through the prompts.
  TPreparedCheck Prepare(const TCheckInput& input);

  // Runs the request on the worker; Finished follows on this object's thread.
  void Run(const TPreparedCheck& check, const TQueryOptions& options);

 signals:
  void Finished(std::shared_ptr<halvorn::TCheckOutcome> outcome);

 private:
  // Asks for the login to url's origin into check; false (with the status
  // set) when nothing is to be sent.
  bool AskLogin(const TUrl& url, TPreparedCheck& check);
  // The editor's request: the draft as edited, to the URL as edited (a
  // login asked again when that moved to another origin), its body file
  // read; false when nothing is to be sent.
  bool EditedRequest(const TCheckInput& input, TPreparedCheck& check);

  TCheckPrompts& prompts_;
  TExchangeWorker& worker_;
  TCredentialStore& store_;
  TRunner runner_;
};

}  // namespace halvorn
