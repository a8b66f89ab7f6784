#pragma once
// HTTP Digest authentication (RFC 2617: MD5 and MD5-sess, qop "auth") and the
// small text helpers around it. Positions count from 1 (0: not found), list
// indexes from 0 (-1: not found). Case folding touches ASCII letters only; to
// trim is to strip bytes 0x00..0x20 at both ends.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/hex.h"
#include "base/text.h"
#include "query/query.h"

namespace halvorn {

// The fixed parts of every Digest answer: one answer per query, so the nonce
// count never advances, and the client nonce is a build-time constant.
inline constexpr std::string_view kDigestNonceCount = "00000001";
inline constexpr std::string_view kDigestClientNonce = "5a1c0d7e";

// The parameters read from one Digest challenge.
struct DigestAuthType {
  std::string Realm;      // quoted
  std::string Domain;     // quoted; read and kept only
  std::string Nonce;      // quoted
  std::string Opaque;     // quoted
  std::string Algorithm;  // unquoted
  std::string Qop;        // quoted
};

// Index of the first line at or after start (below 0 counts as 0) that, with
// its leading bytes 0x00..0x20 removed, begins with the trimmed text, ignoring
// ASCII case; -1 when there is none or the trimmed text is empty.
std::int32_t FindHeaderLine(std::string_view text, const TLineList& lines, std::int32_t start);

// The scheme word of a "WWW-Authenticate" line, in the server's case; empty
// for another header or when no blank follows the scheme.
std::string AuthScheme(std::string_view headerLine);

// The value of the parameter name in a challenge, read quoted (between the
// first double quote after the name and the next one without a backslash in
// front) or unquoted (up to the last comma before the next "="); empty when
// not found. The name may match anywhere, also inside another value.
std::string ChallengeParam(std::string_view name, std::string_view challenge, bool quoted);

// The text that follows "Authorization: Digest " in the answer to the
// challenge line; empty when the line holds no "Digest" or its qop offers no
// "auth". The method is used in the case in which the caller holds it.
std::string DigestAuthorization(std::string_view challengeLine, std::string_view method,
                                const HTTPrequestType& request);
// The same with a given client nonce instead of kDigestClientNonce, so that
// known answers computed with another client nonce can be reproduced.
std::string DigestAuthorizationWithClientNonce(std::string_view challengeLine, std::string_view method,
                                               const HTTPrequestType& request,
                                               std::string_view clientNonce);

}  // namespace halvorn
