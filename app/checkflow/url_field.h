#pragma once
// The URL field as read, the window's refusal of a URL the reader refuses,
// and the login the credential dialog hands back.
#include <stdexcept>
#include <string>

#include "http/url.h"

class QLineEdit;

namespace halvorn {

// Thrown by the window's actions for a URL the reader refuses; the
// application shows its message, as for any action that fails.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the URL field once, with the rules of its use, and shows it as read
// (the scheme put in front of a URL typed without one). What the action does
// next goes by the result, never by the field's text again.
TUrl ReadUrlField(QLineEdit* field, const TUrlRules& rules);

struct TEnteredLogin {
  std::string Username;
  std::string Password;
  bool Remember = false;
};

}  // namespace halvorn
