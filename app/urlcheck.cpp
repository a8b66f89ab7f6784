#include "app/urlcheck.h"

#include <QLineEdit>
#include <openssl/crypto.h>

#include "app/memotext.h"
#include "http/url.h"

namespace halvorn {

void ShowUrlAsRead(QLineEdit* field, const char* scheme) {
  const std::string typed = QStringToBytes(field->text());
  const std::string read = WithDefaultScheme(typed, scheme);
  if (read != typed) field->setText(BytesToQString(read));
}

TCredentialMemory& CredentialMemory() {
  static TCredentialMemory memory;
  return memory;
}

TCredentials CredentialPrefill(const TCredentialMemory& memory) {
  if (!memory.StoreAuthFlag) return {};
  return {memory.StoredUsername, memory.StoredPassword, true};
}

void AcceptCredentials(TCredentialMemory& memory, const TCredentials& entered) {
  // Without "Remember" nothing would ever show the pair again, so the
  // password is not kept in memory at all.
  OPENSSL_cleanse(memory.StoredPassword.data(), memory.StoredPassword.size());
  memory.StoredUsername = entered.Remember ? entered.Username : std::string();
  memory.StoredPassword = entered.Remember ? entered.Password : std::string();
  memory.StoreAuthFlag = entered.Remember;
}

}  // namespace halvorn
