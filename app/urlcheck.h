#pragma once
// The decisions of the URL check that need no window: which URLs may be
// queried, what the credential dialog is filled with and what an accepted
// one leaves behind, and the lines a composed custom query sends.
#include <string>
#include <string_view>

#include "base/text.h"

class QLineEdit;

namespace halvorn {

// Puts the scheme in front of a URL typed without one (WithDefaultScheme), so
// that the field shows the URL as it is used.
void ShowUrlAsRead(QLineEdit* field, const char* scheme);

// True when the scheme of the URL is "http" or "https" in any case. Throws
// EConvertError, whose message says why, for a URL that the URL reader
// refuses (a bad port, a control byte, a blank in the authority).
bool IsSupportedScheme(std::string_view url);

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

// The custom query's lines: method and depth by item index (no line when the
// index is out of range, as after typing into the box), the XML text lines as
// they are, and a closing CR LF line.
TLineList ComposeCustomLines(int methodIndex, int depthIndex, const TLineList& queryText);

}  // namespace halvorn
