#pragma once
// Logins remembered per origin (scheme, host, port): the user name in the
// settings, the password in the desktop keyring (the Secret Service, through
// QtKeychain), never in a plain file. A login remembered for one origin is
// never offered to another. Without a keyring service a login is kept only
// while the program runs, and the user is told so once.
#include <QString>
#include <map>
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

  // The login remembered for exactly this origin; without a password when the
  // keyring no longer has it.
  std::optional<TLogin> Recall(const QString& origin);
  // With remember, keeps the login for the origin; without, forgets any.
  void Keep(const QString& origin, const TLogin& login, bool remember);
  // Words for the user since the last call: that there is no keyring service
  // (said once per run), or what the keyring answered when it failed.
  QString TakeNotice();

  // Forgets the logins kept for this run only (no keyring), as a new run would.
  void ClearRunMemory() {
    session_.clear();
    toldMissing_ = false;
  }

  // The store the window uses, for the whole run.
  static TCredentialStore& Shared();

 private:
  bool KeyringReachable();
  std::optional<std::string> ReadPassword(const QString& origin);
  bool WritePassword(const QString& origin, const std::string& password);
  void DeletePassword(const QString& origin);

  QString service_;
  std::optional<bool> keyring_;  // probed once
  bool toldMissing_ = false;
  QString notice_;
  std::map<QString, TLogin> session_;  // without a keyring: for this run only
};

}  // namespace halvorn
