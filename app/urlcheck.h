#pragma once
// The decisions of the URL check about credentials that need no window:
// what the credential dialog is filled with and what an accepted one leaves
// behind.
#include <string>
#include <string_view>

#include "base/text.h"

class QLineEdit;

namespace halvorn {

// Puts the scheme in front of a URL typed without one (WithDefaultScheme), so
// that the field shows the URL as it is used.
void ShowUrlAsRead(QLineEdit* field, const char* scheme);

// What the credential dialog last accepted; lives for the whole process.
struct TCredentialMemory {
  std::string StoredUsername;
  std::string StoredPassword;
  bool StoreAuthFlag = false;
};
TCredentialMemory& CredentialMemory();

struct TCredentials {
  std::string Username;
  std::string Password;
  bool Remember = false;
};

// What a new credential dialog opens with: the stored pair only when the
// remember flag was set at the last OK.
TCredentials CredentialPrefill(const TCredentialMemory& memory);
// An OK replaces the stored pair every time; with the box unticked the pair
// is dropped rather than kept, since no later dialog would show it.
void AcceptCredentials(TCredentialMemory& memory, const TCredentials& entered);

}  // namespace halvorn
