/*
 * Turns a request into the text of a file, reads such text back, and hands the result to the
 * editor. RequestFileOf drops the secrets, then RequestFileText lets FormOf choose how the body is
 * stored and names that form on the first line. ReadRequestFile undoes the form by that name
 * alone, so the writing and reading branches must change together. DraftOfRequestFile asks FormOf
 * again, this time about the decoded body, to set the editor's line end choice.
 */
#include "format/request_file.h"

#include <algorithm>

#include "format/editor_draft.h"
#include "format/json_writer.h"
#include "http/auth.h"
#include "http/credential_mask.h"

namespace halvorn {

namespace {

constexpr std::string_view kMagic = "# halvorn-request 1 body=";

bool IsSecretLine(std::string_view line) { return IsCredentialHeaderLine(line) || StartsWithNoCase(line, "Cookie:"); }

enum class TBodyForm { None, Text, TextCrLf, Base64 };

// How a body is stored so that its bytes come back unchanged.
TBodyForm FormOf(std::string_view body) {
  if (body.empty()) return TBodyForm::None;
  if (!body.ends_with('\n') || body.find('\0') != std::string_view::npos || !IsValidUtf8(body))
    return TBodyForm::Base64;
  std::size_t lf = 0, crlf = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\n') {
      ++lf;
      // "a\r\nb\n" counts two LF but one CR LF: mixed line ends, which neither text form could
      // give back, so it becomes Base64.
      if (i > 0 && body[i - 1] == '\r') ++crlf;
    } else if (body[i] == '\r' && (i + 1 == body.size() || body[i + 1] != '\n')) {
      return TBodyForm::Base64;  // a bare CR
    }
  }
  // The body ends in LF, so lf is at least 1 here and the two counts can't be equal at zero.
  if (crlf == lf) return TBodyForm::TextCrLf;
  return crlf == 0 ? TBodyForm::Text : TBodyForm::Base64;
}

constexpr std::string_view FormName(TBodyForm form) {
  switch (form) {
    case TBodyForm::None:
      return "none";
    case TBodyForm::Text:
      return "text";
    case TBodyForm::TextCrLf:
      return "text-crlf";
    case TBodyForm::Base64:
      return "base64";
  }
  return "none";
}

std::string WithoutCr(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (const char c : body)
    if (c != '\r') out += c;
  return out;
}

std::string WithCrLf(std::string_view text) {
  std::string out;
  // Room for a CR every 16 bytes; text with shorter lines just makes the string grow.
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

TRequestFile RequestFileOf(const TRequest& request, TLineList* leftOut) {
  TRequestFile file;
  file.Url = UrlWithoutPassword(request.Url.Text);
  file.Request.Method = request.Method;
  file.Request.Version = request.Version;
  file.Request.Body = request.Body;
  for (const std::string& line : request.HeaderLines) {
    if (IsSecretLine(line)) {
      // Only the name before the colon is reported, so the secret value doesn't reach the caller's
      // list.
      if (leftOut) leftOut->push_back(line.substr(0, line.find(':')));
      continue;
    }
    file.Request.HeaderLines.push_back(line);
  }
  // The label goes in as the last header line, and only when there is a body for it to describe.
  if (!request.Body.empty() && !request.ContentType.empty())
    file.Request.HeaderLines.push_back("Content-Type: " + request.ContentType);
  return file;
}

std::string RequestFileText(const TRequestFile& file) {
  const std::string_view body = file.Request.Body;
  const TBodyForm form = FormOf(body);
  std::string out = std::string(kMagic) + std::string(FormName(form)) + "\n";
  out += file.Request.Method + " " + file.Url + " HTTP/" + file.Request.Version + "\n";
  for (const std::string& line : file.Request.HeaderLines) out += line + "\n";
  out += "\n";
  switch (form) {
    case TBodyForm::None:
      break;
    case TBodyForm::Text:
      out += body;
      break;
    case TBodyForm::TextCrLf:
      // Stored with LF alone; the form's name is what tells the reader to put each CR back.
      out += WithoutCr(body);
      break;
    case TBodyForm::Base64: {
      const std::string encoded = Base64(body);
      // Lines of at most 76 characters: a body of 100 bytes encodes to 136 and takes two lines, 76
      // and 60.
      for (std::size_t at = 0; at < encoded.size(); at += 76) out += encoded.substr(at, 76) + "\n";
      break;
    }
  }
  return out;
}

std::optional<TRequestFile> ReadRequestFile(std::string_view text, std::string& error) {
  const auto fail = [&error](std::string why) -> std::optional<TRequestFile> {
    error = std::move(why);
    return std::nullopt;
  };
  // Lines end at LF; a CR before it is the file's own line end, not ours.
  std::size_t at = 0;
  const auto nextLine = [&](std::string& line) {
    if (at >= text.size()) return false;
    const std::size_t end = std::min(text.find('\n', at), text.size());
    line = std::string(text.substr(at, end - at));
    if (line.ends_with('\r')) line.pop_back();
    // After a last line without LF this is one past the end of the text, hence the checks against
    // text.size() before at is used again.
    at = end + 1;
    return true;
  };
  std::string line;
  if (!nextLine(line) || !line.starts_with(kMagic))
    return fail("it does not begin with \"" + std::string(kMagic) + "\"");
  const std::string formName = line.substr(kMagic.size());
  TRequestFile file;
  if (!nextLine(line)) return fail("it has no request line");
  // Split at the first and the last space, so a URL that holds spaces itself still comes back in
  // one piece.
  const std::size_t first = line.find(' ');
  const std::size_t last = line.rfind(' ');
  if (first == std::string::npos || last == first || !line.substr(last + 1).starts_with("HTTP/"))
    return fail("its request line is not \"METHOD URL HTTP/1.1\"");
  file.Request.Method = line.substr(0, first);
  file.Url = line.substr(first + 1, last - first - 1);
  // Skips the space and the five characters of "HTTP/".
  file.Request.Version = line.substr(last + 6);
  if (file.Request.Version != "1.0" && file.Request.Version != "1.1")
    return fail("HTTP/" + file.Request.Version + " is not spoken here");
  while (nextLine(line) && !line.empty()) file.Request.HeaderLines.push_back(line);
  const std::string_view rest = at < text.size() ? text.substr(at) : std::string_view();
  if (formName == "none") {
    if (!Trim(rest).empty()) return fail("it says body=none but holds a body");
  } else if (formName == "text") {
    file.Request.Body = WithoutCr(rest);  // by construction a text body has no CR
  } else if (formName == "text-crlf") {
    // CRs go first, because a checkout may have turned LF into CR LF: "a\r\n" would otherwise
    // become "a\r\r\n".
    file.Request.Body = WithCrLf(WithoutCr(rest));
  } else if (formName == "base64") {
    const std::optional<std::string> bytes = FromBase64(rest);
    if (!bytes) return fail("its body is not Base64");
    file.Request.Body = *bytes;
  } else {
    return fail("body=" + formName + " is none of none, text, text-crlf, base64");
  }
  return file;
}

TRequestDraft DraftOfRequestFile(const TRequestFile& file) {
  TRequestDraft draft;
  draft.Method = file.Request.Method;
  draft.Depth.clear();
  // CR LF lines go to the editor as its CR LF choice over LF text, which
  // its box shows as it is; any other body as its bytes exactly.
  draft.CrLf = FormOf(file.Request.Body) == TBodyForm::TextCrLf;
  // CRs are taken out only when each LF had one, so the editor's choice can restore the same
  // bytes.
  draft.Text = draft.CrLf ? WithoutCr(file.Request.Body) : file.Request.Body;
  // A Content-Type line of the file becomes an ordinary row below, so the separate label stays
  // empty.
  draft.ContentType.clear();
  draft.Http11 = file.Request.Version == "1.1";
  for (const std::string& line : file.Request.HeaderLines) {
    const std::size_t colon = line.find(':');
    const std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
    // One space after the colon is dropped, a second is kept as part of the value. A line without
    // a colon becomes a name with an empty value.
    draft.Rows.push_back({line.substr(0, colon), value.starts_with(' ') ? value.substr(1) : value});
  }
  // A leading Depth line written as the choice writes it is the editor's
  // Depth choice.
  if (!draft.Rows.empty() && draft.Rows.front().Name == "Depth" && !draft.Rows.front().Value.empty() &&
      std::ranges::count(kEditorDepths, std::string_view(draft.Rows.front().Value)) > 0) {
    draft.Depth = draft.Rows.front().Value;
    // The row has moved into the choice; left in place, the draft would hold Depth twice. A Depth
    // further down, or with a value the choice doesn't offer, stays a row.
    draft.Rows.erase(draft.Rows.begin());
  }
  return draft;
}

}  // namespace halvorn
