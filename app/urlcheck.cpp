#include "app/urlcheck.h"

#include <QLineEdit>
#include <openssl/crypto.h>

#include <array>

#include "http/httpsend.h"
#include "app/memotext.h"
#include "http/uri.h"
#include "http/url.h"

namespace halvorn {

void ShowUrlAsRead(QLineEdit* field, const char* scheme) {
  const std::string typed = QStringToBytes(field->text());
  const std::string read = WithDefaultScheme(typed, scheme);
  if (read != typed) field->setText(BytesToQString(read));
}

bool IsSupportedScheme(std::string_view url) {
  const std::string scheme = UpperCase(ParseURI(url).Protocol);
  if (scheme != "HTTP" && scheme != "HTTPS") return false;
  // The transport reads a URL without "//" on its own terms; what it would
  // refuse is refused here too, in words, instead of a silent "0".
  if (const std::string why = SplitUrl(url).Error; !why.empty()) throw EConvertError(why);
  return true;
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

TLineList ComposeCustomLines(int methodIndex, int depthIndex, const TLineList& queryText) {
  static constexpr std::array<const char*, 3> kMethods{"PROPFIND", "REPORT", "SEARCH"};
  static constexpr std::array<const char*, 3> kDepths{"Depth: 0", "Depth: 1", "Depth: Infinity"};
  TLineList lines;
  if (methodIndex >= 0 && methodIndex < static_cast<int>(kMethods.size())) {
    lines.emplace_back(kMethods[methodIndex]);
  }
  if (depthIndex >= 0 && depthIndex < static_cast<int>(kDepths.size())) {
    lines.emplace_back(kDepths[depthIndex]);
  }
  lines.insert(lines.end(), queryText.begin(), queryText.end());
  lines.emplace_back("\r\n");
  return lines;
}

}  // namespace halvorn
