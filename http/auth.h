#pragma once
// HTTP authentication on the client side: challenges read by RFC 7235's
// grammar, and the answer to the strongest challenge this client speaks:
// Digest (RFC 7616) with SHA-512-256, SHA-256 or MD5, each also "-sess",
// then Basic (RFC 7617). Every hash comes from OpenSSL.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace halvorn {

struct TAuthParam {
  std::string Name;   // as written
  std::string Value;  // a quoted string's content with its backslash escapes removed
};

struct TChallenge {
  std::string Scheme;   // as written; empty for parameters in front of any scheme
  std::string Token68;  // the other form a challenge may take (Negotiate's data)
  std::vector<TAuthParam> Params;

  // The value of the first parameter of that name, in any case.
  std::optional<std::string> Param(std::string_view name) const;
};
using TChallengeList = std::vector<TChallenge>;

// The challenges of one header value: several per value, separated by
// commas; any blanks after a scheme and around "="; token or quoted-string
// values. Bytes the grammar does not allow are skipped.
TChallengeList ReadChallenges(std::string_view value);

// The value of a "WWW-Authenticate" header line (the name in any case), or
// nothing for any other line.
std::optional<std::string_view> WwwAuthenticateValue(std::string_view line);

// The challenges of every "WWW-Authenticate" line of a response head, in order.
TChallengeList ResponseChallenges(const TLineList& headerLines);

// The request an answer is for, exactly as it goes on the wire.
struct TAuthRequest {
  std::string_view Method;  // as on the request line
  std::string_view Target;  // the request line's target
  std::string_view Body;    // the content sent; hashed for qop "auth-int"
  std::string_view Username;
  std::string_view Password;
};

// How strongly we can answer a challenge: 0 not at all, 1 Basic, 2 Digest
// MD5, 3 Digest SHA-256, 4 Digest SHA-512-256 (each also "-sess").
int AnswerStrength(const TChallenge& challenge);

// Index of the challenge to answer: the strongest, the first of equals; -1
// when none can be answered. With digestOnly, Basic is not considered.
int StrongestChallenge(const TChallengeList& challenges, bool digestOnly = false);

// The credentials after "Digest " answering a Digest challenge, with the
// given client nonce, as the nonceCount-th answer to its nonce (nc); empty
// when the challenge cannot be answered.
std::string DigestCredentials(const TChallenge& challenge, const TAuthRequest& request, std::string_view clientNonce,
                              std::uint32_t nonceCount = 1);

// The Digest answers of one protection space over a session: after the
// first challenge, each later request answers the same nonce ahead, with the
// count going up (RFC 7616 section 3.4), so that it is not challenged again.
class TDigestSession {
 public:
  // "Digest ..." answering the held challenge as its next use; empty when
  // none is held.
  std::string Ahead(const TAuthRequest& request);
  // "Digest ..." answering a challenge the server just gave, which is held
  // from then on: a new nonce starts at count 1 with a new client nonce, the
  // held nonce (refused, yet not replaced) goes on counting.
  std::string Answer(const TChallenge& challenge, const TAuthRequest& request);
  // The server refused the answers: nothing more goes ahead.
  void Forget() { held_.reset(); }

 private:
  std::optional<TChallenge> held_;
  std::string clientNonce_;
  std::uint32_t count_ = 0;
};

// Base64 with the standard alphabet, padded, no line breaks.
std::string Base64(std::string_view bytes);
// The bytes of padded standard Base64 (line breaks and blanks between the
// characters allowed); nothing when the text is not Base64.
std::optional<std::string> FromBase64(std::string_view text);
// The credentials after "Basic ": Base64 of user, ":" and password.
std::string BasicCredentials(std::string_view username, std::string_view password);

// Why a user name and password cannot go into a request: a CR, LF or another
// control byte would end or split the header line, or hide in it. Empty when
// they can.
std::string CredentialsProblem(std::string_view username, std::string_view password);

// The value of the Authorization line ("Digest ..." or "Basic ...") that
// answers the strongest challenge; empty when none can be answered.
std::string AnswerChallenges(const TChallengeList& challenges, const TAuthRequest& request,
                             std::string_view clientNonce);

// A fresh client nonce: 16 lowercase hexadecimal digits from OpenSSL's
// random generator.
std::string NewClientNonce();

}  // namespace halvorn
