#pragma once
// The URL field as read, and the credentials the credential dialog hands
// back.
#include <string>
#include <string_view>

#include "base/text.h"

class QLineEdit;

namespace halvorn {

// Puts the scheme in front of a URL typed without one (WithDefaultScheme), so
// that the field shows the URL as it is used.
void ShowUrlAsRead(QLineEdit* field, const char* scheme);

struct TCredentials {
  std::string Username;
  std::string Password;
  bool Remember = false;
};

}  // namespace halvorn
