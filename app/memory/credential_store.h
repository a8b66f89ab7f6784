#pragma once
// Logins remembered per origin (scheme, host, port): the user name in the
// settings, the password in the desktop keyring (the Secret Service, through
// QtKeychain), never in a plain file. A login remembered for one origin is
// never offered to another. Without a keyring service a login is kept only
// while the program runs, and the user is told so once.
//
// The keyring is never waited for long: a Secret Service may take its time
// (its own unlock prompt) or never answer at all, and the exchange must not
// stand still for it. A password is kept in the background, and each keyring
// job lives until it has answered, whoever started it; an answer that comes
// after its store is gone is dropped.
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace halvorn {

struct TLogin {
  std::string Username;
  std::string Password;
};

class TCredentialStore {
 public:
  // service names the keyring entries and the settings file.
  explicit TCredentialStore(QString service = QStringLiteral("Halvorn"));
  ~TCredentialStore();
  TCredentialStore(const TCredentialStore&) = delete;
  TCredentialStore& operator=(const TCredentialStore&) = delete;

  // The login remembered for exactly this origin; without a password when the
  // keyring no longer has it or does not answer within kRecallWaitMs.
  std::optional<TLogin> Recall(const QString& origin);
  // With remember, keeps the login for the origin; without, forgets any. Returns
  // at once: the login is held for this run until the keyring has taken the
  // password, and for the rest of the run when it refuses.
  void Keep(const QString& origin, const TLogin& login, bool remember);
  // What the keyring answered when it failed, in words, since the last call.
  QString TakeNotice();
  // True once per run, when a login was kept without a keyring service: the
  // window tells the user so (KeyringMissingText) in a dialog of its own.
  bool TakeKeyringMissing();
  static QString KeyringMissingText();

  // Forgets the logins kept for this run only (no keyring), as a new run would.
  void ClearRunMemory();

  // The store the window uses, for the whole run.
  static TCredentialStore& Shared();

  // Keyring jobs of every store that have not answered yet, those of stores
  // already gone included.
  static int KeyringJobsRunning();

  // How long Recall waits for the keyring's answer. An unlocked keyring reads
  // a password in milliseconds, and one the bus starts on demand answers within
  // about a second; past that the keyring waits on its own unlock prompt or
  // for nothing, and the login dialog is better shown without the password
  // than the window kept standing.
  static constexpr int kRecallWaitMs = 2000;

 private:
  struct TState;  // shared with the keyring jobs that run

  std::shared_ptr<TState> state_;
};

}  // namespace halvorn
