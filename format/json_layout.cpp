/*
 * Checks JSON with a state machine and lays it out with the same code, run twice. The first
 * TJsonRound finds out whether the text is valid; only then is the writer switched over by
 * StartWriting and a second round repeats the same calls for the result. Within a round, Run picks
 * the token by what may come next, and its helpers check it, copy it and move at_ past it.
 */
#include "format/json_layout.h"

#include <vector>

#include "format/layout_writer.h"

namespace halvorn {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

class TJsonRound {
 public:
  TJsonRound(std::string_view s, TLayoutWriter& out, TProgressTicker& ticker) : s_(s), out_(out), ticker_(ticker) {}

  // False when cancelled or invalid (error_ empty when cancelled).
  bool Run() {
    // A close is allowed right after an opening bracket or after a value, but not after a comma,
    // which is how a trailing comma is caught: in [1,] the comma sets kValue, and the ] then fails
    // as "a value is missing".
    enum TExpect { kValue, kValueOrClose, kKey, kKeyOrClose, kColon, kCommaOrClose, kEnd } expect = kValue;
    std::vector<char> open;  // '{' or '[' per level
    out_.Mark(0);
    while (true) {
      if (!ticker_.At(at_)) return false;
      while (at_ < s_.size() && IsSpace(s_[at_])) ++at_;
      if (at_ == s_.size()) {
        if (expect == kEnd) return true;
        return Fail("the text ends early");
      }
      const char c = s_[at_];
      const auto depth = static_cast<std::uint32_t>(open.size());
      if (expect == kEnd) return Fail("more follows the value");
      if (expect == kColon) {
        if (c != ':') return Fail("a colon is missing");
        out_.Copy(": ");
        ++at_;
        expect = kValue;
        continue;
      }
      // These three states occur only with a level open, so open.back() exists.
      if ((c == '}' || c == ']') && (expect == kValueOrClose || expect == kKeyOrClose || expect == kCommaOrClose)) {
        if (c != (open.back() == '{' ? '}' : ']')) return Fail("a bracket does not match");
        open.pop_back();
        // depth was taken before the pop, so the bracket lands one level out: closing the inner
        // array of [[1]] has depth 2 and breaks to 1.
        out_.Break(depth - 1);
        out_.Copy(s_.substr(at_++, 1));
        expect = open.empty() ? kEnd : kCommaOrClose;
        continue;
      }
      if (expect == kCommaOrClose) {
        if (c != ',') return Fail("a comma is missing");
        out_.Copy(",");
        out_.Break(depth);
        ++at_;
        expect = open.back() == '{' ? kKey : kValue;
        continue;
      }
      if (expect == kKey || expect == kKeyOrClose) {
        if (c != '"') return Fail("a member name is missing");
        if (!String()) return false;
        expect = kColon;
        continue;
      }
      // A value.
      if (c == '{' || c == '[') {
        // Looks past blanks for the matching close, so [ ] becomes [] and no level is opened. The
        // closing branch above therefore meets kValueOrClose and kKeyOrClose only with the wrong
        // bracket, as in [}.
        std::size_t next = at_ + 1;
        while (next < s_.size() && IsSpace(s_[next])) ++next;
        if (next < s_.size() && s_[next] == (c == '{' ? '}' : ']')) {  // empty: stays on one line
          out_.Copy(s_.substr(at_, 1));
          out_.Copy(s_.substr(next, 1));
          at_ = next + 1;
        } else {
          open.push_back(c);
          out_.Copy(s_.substr(at_++, 1));
          out_.Break(depth + 1);
          expect = c == '{' ? kKeyOrClose : kValueOrClose;
          continue;
        }
      } else if (c == '"') {
        if (!String()) return false;
      } else if (c == '-' || IsDigit(c)) {
        if (!Number()) return false;
      } else if (!Literal("true") && !Literal("false") && !Literal("null")) {
        return Fail("a value is missing");
      }
      expect = open.empty() ? kEnd : kCommaOrClose;
    }
  }

  const std::string& Error() const { return error_; }

 private:
  bool Fail(const char* what) {
    error_ = "Not valid JSON (at byte " + std::to_string(at_) + "): " + what;
    return false;
  }

  bool String() {
    const std::size_t begin = at_++;
    while (at_ < s_.size()) {
      // Unsigned, because with a signed char the bytes above ASCII would be negative and fail as
      // control characters.
      const auto c = static_cast<unsigned char>(s_[at_]);
      if (c == '"') {
        out_.Copy(s_.substr(begin, ++at_ - begin));
        return true;
      }
      if (c < 0x20) return Fail("a control character in a string");
      if (c == '\\') {
        if (++at_ == s_.size()) break;
        const char e = s_[at_];
        if (e == 'u') {
          for (int i = 1; i <= 4; ++i)
            if (at_ + i >= s_.size() || !IsHex(s_[at_ + i])) return Fail("a \\u escape needs four hex digits");
          // Stops on the last hex digit; the common step below moves past it.
          at_ += 4;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return Fail("an unknown escape");
        }
      }
      ++at_;
    }
    return Fail("a string does not end");
  }

  bool Digits() {
    const std::size_t begin = at_;
    while (at_ < s_.size() && IsDigit(s_[at_])) ++at_;
    return at_ > begin;
  }

  bool Number() {
    const std::size_t begin = at_;
    if (s_[at_] == '-') ++at_;
    // A leading zero stands alone. In 01 the number ends after the 0, and Run then refuses the 1,
    // at top level as "more follows the value".
    if (at_ < s_.size() && s_[at_] == '0')
      ++at_;
    else if (!Digits())
      return Fail("a number has no digits");
    if (at_ < s_.size() && s_[at_] == '.') {
      ++at_;
      if (!Digits()) return Fail("a fraction has no digits");
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      if (!Digits()) return Fail("an exponent has no digits");
    }
    out_.Copy(s_.substr(begin, at_ - begin));
    return true;
  }

  // A mismatch moves nothing and sets no error, so that Run can try the next word.
  bool Literal(std::string_view word) {
    if (s_.substr(at_, word.size()) != word) return false;
    out_.Copy(word);
    at_ += word.size();
    return true;
  }

  std::string_view s_;
  TLayoutWriter& out_;
  TProgressTicker& ticker_;
  std::size_t at_ = 0;
  std::string error_;
};

}  // namespace

std::optional<TLaidOut> LayOutJson(std::string_view json, TFormatControl* control, std::string& reason) {
  TLayoutWriter out;
  TProgressTicker checkTicker(control, json.size(), 0, 500);
  TJsonRound check(json, out, checkTicker);
  if (!check.Run()) {
    // Stays empty when the check was cancelled, which is how a caller tells that from invalid
    // text.
    reason = check.Error();
    return std::nullopt;
  }
  out.StartWriting();
  TProgressTicker writeTicker(control, json.size(), 500, 1000);
  // The text has passed the check, so this round can end early only by being cancelled.
  if (!TJsonRound(json, out, writeTicker).Run()) return std::nullopt;
  return TLaidOut{out.TakeText(), out.TakeDepths()};
}

}  // namespace halvorn
