#include "net/error_text.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "net/blocksocket.h"
#include "net/cancel.h"

namespace halvorn {

std::string NetErrorText(int code, std::int32_t timeoutMs, const std::string& detail) {
  switch (code) {
    case kErrCancelled:
      return "Cancelled";
    case kErrHostNotFound:
      return "Host not found";
    case kErrHandshake:
      if (detail == kPlainHttpAnswer) return detail;
      return detail.empty() ? "TLS handshake failed" : "TLS handshake failed: " + detail;
    case kErrTimedOut: {
      char seconds[32];
      if (timeoutMs % 1000 == 0)
        std::snprintf(seconds, sizeof seconds, "%d", timeoutMs / 1000);
      else
        std::snprintf(seconds, sizeof seconds, "%.1f", timeoutMs / 1000.0);
      return std::string("No answer within ") + seconds + " s";
    }
    case kErrConnReset:
      return "The server closed the connection";
    case ECONNREFUSED:
      return "Connection refused";
    case 0:
      return "No answer";
    default:
      break;
  }
  return code > 0 ? std::error_code(code, std::generic_category()).message() : "Error " + std::to_string(code);
}

}  // namespace halvorn
