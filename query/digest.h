#pragma once
// The Digest helpers of the query engine, over the challenge reader and the
// answers of http/auth.h. Positions count from 1 (0: not found), list indexes
// from 0 (-1: not found). Case folding touches ASCII letters only; to trim is
// to strip bytes 0x00..0x20 at both ends.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/hex.h"
#include "base/text.h"
#include "http/auth.h"
#include "query/query.h"

namespace halvorn {

// Index of the first line at or after start (below 0 counts as 0) that, with
// its leading bytes 0x00..0x20 removed, begins with the trimmed text, ignoring
// ASCII case; -1 when there is none or the trimmed text is empty.
std::int32_t FindHeaderLine(std::string_view text, const TLineList& lines, std::int32_t start);

// The scheme of the first challenge of a "WWW-Authenticate" line, in the
// server's case; empty for another header or a line without a challenge.
std::string AuthScheme(std::string_view headerLine);

// The value of the named parameter of the first challenge in the text (a
// header value, or just its parameters), token or quoted-string alike, with
// backslash escapes removed; empty when there is none. quoted no longer
// changes the reading: the grammar tells the two forms apart.
std::string ChallengeParam(std::string_view name, std::string_view challenge, bool quoted);

// The text that follows "Authorization: Digest " in the answer to the
// strongest Digest challenge of the line (a "WWW-Authenticate" line or its
// value), with a fresh client nonce; empty when it holds none we can answer.
// The method is hashed as given: pass it as the request line writes it. The
// uri is the request line's target, and qop "auth-int" hashes the query's
// body.
std::string DigestAuthorization(std::string_view challengeLine, std::string_view method,
                                const HTTPrequestType& request);
// The same with a given client nonce, for known answers.
std::string DigestAuthorizationWithClientNonce(std::string_view challengeLine, std::string_view method,
                                               const HTTPrequestType& request, std::string_view clientNonce);

}  // namespace halvorn
