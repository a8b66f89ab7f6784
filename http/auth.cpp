/*
 * Turns the text of WWW-Authenticate lines into challenges, ranks them and builds the credentials
 * that answer one. Header lines pass through the reader into a challenge list, the strongest entry
 * is picked by its strength number, and its parameters are hashed together with the request into a
 * Digest answer, or the user name and password are encoded for Basic. The ranking and the Digest
 * builder use the same algorithm and qop choosers, so a challenge ranked as Digest is one the
 * builder can answer. Only the session object keeps state between requests: the held challenge,
 * its client nonce and the use count. OpenSSL failures while hashing or drawing random bytes are
 * thrown; a challenge that cannot be answered gives an empty string or -1.
 */
#include "http/auth.h"

#include <algorithm>
#include <cstdio>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

#include "base/hex.h"

namespace halvorn {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// tchar of RFC 7230.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// '=' is left out on purpose: it is only padding at the end, which Token68 takes in a loop of its
// own.
bool IsToken68Char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~+/").find(c) != std::string_view::npos;
}

// With equal lengths, a prefix match covers the whole string.
bool EqualsNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && StartsWithNoCase(a, b); }

// One forward pass that tells schemes from parameters by what follows a name: with '=' it is a
// parameter of the latest challenge, otherwise it opens a new one. In Digest realm="a", Basic the
// name Digest opens a challenge, realm joins it, the comma is skipped and Basic opens the second.
class TChallengeReader {
 public:
  explicit TChallengeReader(std::string_view text) : text_(text) {}

  TChallengeList Read() {
    TChallengeList list;
    // Every pass consumes at least one byte.
    while (true) {
      while (i_ < text_.size() && (IsBlank(text_[i_]) || text_[i_] == ',')) ++i_;
      if (i_ >= text_.size()) break;
      const std::string_view name = Token();
      if (name.empty()) {
        ++i_;  // a byte the grammar does not allow here
        continue;
      }
      SkipBlanks();
      if (i_ < text_.size() && text_[i_] == '=') {
        ++i_;
        SkipBlanks();
        // A parameter before any scheme still needs an owner; its challenge keeps an empty Scheme,
        // which AnswerStrength rates 0.
        if (list.empty()) list.emplace_back();
        list.back().Params.push_back({std::string(name), Value()});
        continue;
      }
      TChallenge& challenge = list.emplace_back();
      challenge.Scheme = std::string(name);
      // Tried right after every scheme; when the text turns out to be a parameter, Token68 leaves
      // i_ alone and the next pass reads it as one.
      challenge.Token68 = Token68();
    }
    return list;
  }

 private:
  void SkipBlanks() {
    while (i_ < text_.size() && IsBlank(text_[i_])) ++i_;
  }

  std::string_view Token() {
    const std::size_t begin = i_;
    while (i_ < text_.size() && IsTokenChar(text_[i_])) ++i_;
    return text_.substr(begin, i_ - begin);
  }

  // token68 stands alone after its scheme: it ends at a comma or the end.
  std::string Token68() {
    // Looks ahead with j, so that i_ moves only once the token68 is certain.
    std::size_t j = i_;
    while (j < text_.size() && IsToken68Char(text_[j])) ++j;
    if (j == i_) return {};
    while (j < text_.size() && text_[j] == '=') ++j;
    const std::size_t end = j;
    while (j < text_.size() && IsBlank(text_[j])) ++j;
    // Something other than a comma follows, so this was no token68. For realm="a" the scan takes
    // realm and '=', meets the quote and gives up, and realm is read again as a parameter name.
    if (j < text_.size() && text_[j] != ',') return {};
    std::string token(text_.substr(i_, end - i_));
    i_ = j;
    return token;
  }

  // A quoted string (escapes removed; an unclosed one runs to the end), or
  // an unquoted value up to the next comma or blank.
  std::string Value() {
    std::string value;
    if (i_ < text_.size() && text_[i_] == '"') {
      for (++i_; i_ < text_.size() && text_[i_] != '"'; ++i_) {
        // Steps over the backslash so that the byte after it is taken literally, even a quote; a
        // backslash as the very last byte has nothing to escape and is kept.
        if (text_[i_] == '\\' && i_ + 1 < text_.size()) ++i_;
        value += text_[i_];
      }
      if (i_ < text_.size()) ++i_;  // the closing quote
      return value;
    }
    while (i_ < text_.size() && text_[i_] != ',' && !IsBlank(text_[i_]) && text_[i_] != '"') value += text_[i_++];
    return value;
  }

  std::string_view text_;
  std::size_t i_ = 0;
};

struct TDigestAlgorithm {
  std::string_view Name;    // as in the challenge, without "-sess"
  const char* OpenSSLName;  // for EVP_MD_fetch
  // On the scale of AnswerStrength, where 1 is Basic and 0 is unanswerable, so digests start at 2.
  int Strength;
};
constexpr TDigestAlgorithm kDigestAlgorithms[] = {
    {"MD5", "MD5", 2},
    {"SHA-256", "SHA256", 3},
    {"SHA-512-256", "SHA512-256", 4},
};

// The algorithm a Digest challenge names (MD5 when it names none) and
// whether it is the "-sess" form; nullptr for one we do not speak.
const TDigestAlgorithm* DigestAlgorithmOf(const TChallenge& challenge, bool& sess) {
  std::string name = challenge.Param("algorithm").value_or("MD5");
  // The length test keeps the subtraction from wrapping and leaves a bare "-sess" as an unknown
  // name. "SHA-256-sess" has 12 characters, and cutting 5 leaves "SHA-256" for the table lookup.
  sess = name.size() > 5 && EqualsNoCase(std::string_view(name).substr(name.size() - 5), "-sess");
  if (sess) name.resize(name.size() - 5);
  for (const auto& algorithm : kDigestAlgorithms)
    if (EqualsNoCase(name, algorithm.Name)) return &algorithm;
  return nullptr;
}

// The quality of protection to use: "auth" when offered, else "auth-int";
// empty without a qop parameter; nullopt when the offer holds neither.
std::optional<std::string> ChooseQop(const TChallenge& challenge) {
  const auto offer = challenge.Param("qop");
  // Empty and nullopt mean different things to callers: empty selects the older response formula
  // without nc and cnonce, nullopt makes the challenge unanswerable.
  if (!offer) return std::string();
  bool integrity = false;
  std::string_view rest = *offer;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string option = Trim(rest.substr(0, comma));
    if (EqualsNoCase(option, "auth")) return std::string("auth");
    // Only remembered, as "auth" may still follow: "auth-int,auth" gives "auth". An empty qop
    // value never enters the loop and ends as nullopt.
    if (EqualsNoCase(option, "auth-int")) integrity = true;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  if (integrity) return std::string("auth-int");
  return std::nullopt;
}

// The digits must be lowercase, because DigestCredentials hashes this text again and the server
// has to arrive at the same bytes. An algorithm the loaded OpenSSL providers do not offer fails
// the fetch and throws.
std::string HashHex(const char* algorithm, std::string_view bytes) {
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, algorithm, nullptr), EVP_MD_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!md || EVP_Digest(bytes.data(), bytes.size(), digest, &size, md.get(), nullptr) != 1)
    throw std::runtime_error(std::string(algorithm) + " is not available from OpenSSL");
  return BytesToHex(std::string_view(reinterpret_cast<const char*>(digest), size), false);
}

// A quoted-string: double quote and backslash get a backslash in front.
std::string Quoted(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

}  // namespace

// Nullopt means absent, while a parameter written with an empty value gives an empty string;
// DigestCredentials relies on the difference when it echoes realm and nonce.
std::optional<std::string> TChallenge::Param(std::string_view name) const {
  for (const auto& param : Params)
    if (EqualsNoCase(param.Name, name)) return param.Value;
  return std::nullopt;
}

TChallengeList ReadChallenges(std::string_view value) { return TChallengeReader(value).Read(); }

// The result is a view into line, so it lives no longer than that text. Blanks after the colon
// stay, as the reader skips them.
std::optional<std::string_view> WwwAuthenticateValue(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || !EqualsNoCase(Trim(line.substr(0, colon)), "WWW-Authenticate"))
    return std::nullopt;
  return line.substr(colon + 1);
}

TChallengeList ResponseChallenges(const TLineList& headerLines) {
  TChallengeList all;
  for (const auto& line : headerLines) {
    const auto value = WwwAuthenticateValue(line);
    if (!value) continue;
    // Each line gets its own reader, so parameters at the start of one line never join the last
    // challenge of the line before.
    TChallengeList some = ReadChallenges(*value);
    all.insert(all.end(), some.begin(), some.end());
  }
  return all;
}

int AnswerStrength(const TChallenge& challenge) {
  if (EqualsNoCase(challenge.Scheme, "Basic")) return 1;
  if (!EqualsNoCase(challenge.Scheme, "Digest")) return 0;
  bool sess = false;
  const TDigestAlgorithm* algorithm = DigestAlgorithmOf(challenge, sess);
  // The same two conditions under which DigestCredentials returns empty; keep them in step.
  if (algorithm == nullptr || !ChooseQop(challenge)) return 0;
  return algorithm->Strength;
}

int StrongestChallenge(const TChallengeList& challenges, bool digestOnly) {
  int best = -1;
  // The comparison below is strict, so starting at 1 shuts out Basic and starting at 0 shuts out
  // the unanswerable. Strictness also keeps the first of equals: strengths 1, 3, 3 give index 1.
  int bestStrength = digestOnly ? 1 : 0;
  for (std::size_t i = 0; i < challenges.size(); ++i) {
    const int strength = AnswerStrength(challenges[i]);
    if (strength > bestStrength) {
      best = static_cast<int>(i);
      bestStrength = strength;
    }
  }
  return best;
}

std::string DigestCredentials(const TChallenge& challenge, const TAuthRequest& request, std::string_view clientNonce,
                              std::uint32_t nonceCount) {
  bool sess = false;
  const TDigestAlgorithm* algorithm = DigestAlgorithmOf(challenge, sess);
  const std::optional<std::string> qop = ChooseQop(challenge);
  if (algorithm == nullptr || !qop) return {};
  const auto H = [algorithm](std::string_view text) { return HashHex(algorithm->OpenSSLName, text); };
  const std::string realm = challenge.Param("realm").value_or("");
  const std::string nonce = challenge.Param("nonce").value_or("");
  const std::string cnonce(clientNonce);
  // Eight hexadecimal digits (RFC 7616 section 3.4).
  char nc[9];
  // A count of 10 becomes "0000000a"; 32 bits never need more than eight digits, so nc has room
  // for the terminator.
  std::snprintf(nc, sizeof nc, "%08x", static_cast<unsigned>(nonceCount));

  // A1 = unq(username) ":" unq(realm) ":" passwd
  // -sess: A1 = H(unq(username) ":" unq(realm) ":" passwd) ":" unq(nonce) ":" unq(cnonce)
  std::string a1 = std::string(request.Username) + ":" + realm + ":" + std::string(request.Password);
  // The first hash is taken over the plain A1, then bound to both nonces; the client nonce
  // therefore matters here even without qop.
  if (sess) a1 = H(a1) + ":" + nonce + ":" + cnonce;
  // A2 = Method ":" request-uri, with ":" H(entity-body) for auth-int
  std::string a2 = std::string(request.Method) + ":" + std::string(request.Target);
  if (*qop == "auth-int") a2 += ":" + H(request.Body);
  // response = H(H(A1) ":" unq(nonce) ":" nc ":" unq(cnonce) ":" unq(qop) ":" H(A2)),
  // or without qop H(H(A1) ":" unq(nonce) ":" H(A2))
  const std::string response =
      qop->empty() ? H(H(a1) + ":" + nonce + ":" + H(a2))
                   : H(H(a1) + ":" + nonce + ":" + std::string(nc) + ":" + cnonce + ":" + *qop + ":" + H(a2));

  // username = H(unq(username) ":" unq(realm)) when the server asks for it
  const bool userhash = EqualsNoCase(challenge.Param("userhash").value_or(""), "true");
  // Only the name sent is hashed; A1 above keeps the plain one, as the response is defined over
  // it.
  const std::string username =
      userhash ? H(std::string(request.Username) + ":" + realm) : std::string(request.Username);

  std::string answer;
  const auto piece = [&answer](std::string_view name, const std::string& value) {
    if (!answer.empty()) answer += ", ";
    answer += name;
    answer += '=';
    answer += value;
  };
  piece("username", Quoted(username));
  // Echoed only if the server sent it, though a missing realm went into the hashes as an empty
  // string.
  if (challenge.Param("realm")) piece("realm", Quoted(realm));
  if (challenge.Param("nonce")) piece("nonce", Quoted(nonce));
  if (!qop->empty()) {
    // nc, qop and algorithm go out as bare tokens, unlike the quoted values around them.
    piece("nc", std::string(nc));
    piece("cnonce", Quoted(cnonce));
    piece("qop", *qop);
  } else if (sess) {
    piece("cnonce", Quoted(cnonce));  // A1 holds it: without it no server could check the answer
  }
  piece("response", Quoted(response));
  // Must be the very target hashed into A2, or the server computes another response.
  piece("uri", Quoted(request.Target));
  // Sent as the challenge spelled it, "-sess" included, not as the table names it.
  if (const auto written = challenge.Param("algorithm")) piece("algorithm", *written);
  if (const auto opaque = challenge.Param("opaque")) piece("opaque", Quoted(*opaque));
  if (userhash) piece("userhash", "true");
  return answer;
}

std::string Base64(std::string_view bytes) {
  // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock writes.
  // Four bytes give 4 * 2 + 1 = 9, of which the resize below keeps 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::optional<std::string> FromBase64(std::string_view text) {
  std::string packed;
  packed.reserve(text.size());
  for (const char c : text)
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') packed += c;
  // Checked after blanks are dropped, so that only real characters count towards the groups of
  // four.
  if (packed.size() % 4 != 0) return std::nullopt;
  std::string out(packed.size() / 4 * 3, '\0');
  const int written =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(packed.data()), static_cast<int>(packed.size()));
  if (written < 0) return std::nullopt;
  // The block decoder counts the padding as zero bytes.
  std::size_t size = static_cast<std::size_t>(written);
  // "QQ==" decodes to 3 bytes, of which the last 2 stand for padding, leaving the single byte "A".
  if (packed.ends_with("=="))
    size -= 2;
  else if (packed.ends_with('='))
    size -= 1;
  out.resize(size);
  return out;
}

std::string BasicCredentials(std::string_view username, std::string_view password) {
  return Base64(std::string(username) + ":" + std::string(password));
}

std::string CredentialsProblem(std::string_view username, std::string_view password) {
  const auto control = [](std::string_view text) {
    // Taken as unsigned char, so that UTF-8 bytes from 0x80 up are not negative and mistaken for
    // control characters.
    return std::ranges::any_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
  };
  if (control(username)) return "The user name holds a line break or another control character; nothing was sent.";
  if (control(password)) return "The password holds a line break or another control character; nothing was sent.";
  return {};
}

std::string AnswerChallenges(const TChallengeList& challenges, const TAuthRequest& request,
                             std::string_view clientNonce) {
  const int at = StrongestChallenge(challenges);
  if (at < 0) return {};
  const TChallenge& challenge = challenges[static_cast<std::size_t>(at)];
  // Strength 1 is Basic alone; since a chosen challenge is never 0, whatever remains is Digest,
  // sent with the default count of 1.
  if (AnswerStrength(challenge) == 1) return "Basic " + BasicCredentials(request.Username, request.Password);
  return "Digest " + DigestCredentials(challenge, request, clientNonce);
}

std::string TDigestSession::Ahead(const TAuthRequest& request) {
  if (!held_) return {};
  // Counts up before use: after Answer sent 1 for a new nonce, this sends 2, then 3.
  return "Digest " + DigestCredentials(*held_, request, clientNonce_, ++count_);
}

std::string TDigestSession::Answer(const TChallenge& challenge, const TAuthRequest& request) {
  // Has to be compared before held_ is overwritten below. After Forget nothing is held, so even a
  // repeated nonce starts afresh.
  const bool sameNonce = held_ && held_->Param("nonce") == challenge.Param("nonce");
  if (!sameNonce) {
    clientNonce_ = NewClientNonce();
    count_ = 0;
  }
  // Replaced even when the nonce is the same, so that other parameters the server changed, such as
  // opaque, are used from now on.
  held_ = challenge;
  return "Digest " + DigestCredentials(challenge, request, clientNonce_, ++count_);
}

std::string NewClientNonce() {
  unsigned char bytes[8];
  // Throws rather than go on with bytes that were never filled in.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("OpenSSL's random generator failed");
  return BytesToHex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes), false);
}

}  // namespace halvorn
