// Request files: what the editor sends comes back byte for byte through the
// file, whatever the body holds, and no secret is written.
#include <gtest/gtest.h>

#include "format/editor_draft.h"
#include "format/request_file.h"
#include "http/httpsend.h"
#include "http/request_head.h"

namespace halvorn {
namespace {

// The head and body the transport would send for a request.
std::string Wire(const TRequest& request) {
  THTTPSend http;
  http.Protocol = request.Version;
  http.MimeType = request.ContentType;
  http.Headers = request.HeaderLines;
  if (!request.Body.empty()) http.Document.Write(request.Body);
  http.ComposeHead(request.Method, request.Url, !request.Body.empty());
  return http.BuildHeaderBlock() + request.Body;
}

TEST(RequestFile, EditorRequestsComeBackByteForByte) {
  const struct {
    const char* label;
    TRequestDraft draft;
    const char* form;  // how the body is stored
  } cases[] = {
      {"the editor's default", {}, "base64"},  // no final line end
      {"a PROPFIND with CR LF lines",
       {"PROPFIND", "1", {{"X-Repeat", "a"}, {"X-Repeat", "b"}}, "<a/>\n<b/>\n", true, "application/xml", true},
       "text-crlf"},
      {"a vCard with LF lines",
       {"PUT", "", {{"If-None-Match", "*"}}, "BEGIN:VCARD\nEND:VCARD\n", false, "text/vcard", false},
       "text"},
      {"a NUL and a bare CR",
       {"PUT", "", {}, std::string("a\0b\rc\n", 7), false, "application/octet-stream", true},
       "base64"},
      {"mixed line ends", {"POST", "", {}, "a\r\nb\n", false, "text/plain", true}, "base64"},
      {"not UTF-8", {"PUT", "", {}, "\xff\xfe\n", false, "text/plain", true}, "base64"},
      {"no body", {"DELETE", "", {{"Depth", "infinity"}}, "", false, "", true}, "none"},
      {"a Content-Type row and no body",
       {"PUT", "", {{"Content-Type", "text/calendar"}}, "", false, "", false},
       "none"},
  };
  const TUrl url = ReadUrl("http://127.0.0.1:8080/dav/x", kRequestUrl);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const TRequest sent = BuildRequest(c.draft, url);
    const std::string text = RequestFileText(RequestFileOf(sent));
    EXPECT_NE(text.find(std::string("body=") + c.form + "\n"), std::string::npos) << text;
    std::string error;
    const std::optional<TRequestFile> read = ReadRequestFile(text, error);
    ASSERT_TRUE(read) << error;
    // Opened in the editor, and run as it stands (--request-file).
    const TRequestDraft draft = DraftOfRequestFile(*read);
    // The editor's box holds CR LF lines as LF text with the CR LF choice.
    if (std::string_view(c.form) == "text-crlf") {
      EXPECT_TRUE(draft.CrLf);
      EXPECT_EQ(draft.Text.find('\r'), std::string::npos);
    }
    const TRequest opened = BuildRequest(draft, ReadUrl(read->Url, kRequestUrl));
    const TRequest run = BuildRequest(read->Request, ReadUrl(read->Url, kRequestUrl));
    EXPECT_EQ(Wire(opened), Wire(sent));
    EXPECT_EQ(Wire(run), Wire(sent));
    // Saved again from the editor: the same file.
    EXPECT_EQ(RequestFileText(RequestFileOf(opened)), text);
  }
}

TEST(RequestFile, SecretsStayOutAndLineEndsOnTheWayDoNotCount) {
  TRequestDraft draft;
  draft.Method = "GET";
  draft.Depth.clear();
  draft.Rows = {{"Authorization", "Basic dTpw"}, {"Cookie", "s=1"}, {"proxy-authorization", "Basic eDp5"}, {"X", "y"}};
  draft.Text = "line\n";
  TLineList leftOut;
  const TRequestFile file = RequestFileOf(BuildRequest(draft, ReadUrl("http://u:secret@h/p", kRequestUrl)), &leftOut);
  const std::string text = RequestFileText(file);
  for (const char* secret : {"secret", "dTpw", "s=1", "eDp5"}) EXPECT_EQ(text.find(secret), std::string::npos) << text;
  EXPECT_EQ(leftOut, (TLineList{"Authorization", "Cookie", "proxy-authorization"}));
  EXPECT_NE(text.find("GET http://u@h/p HTTP/1.0\nX: y\n"), std::string::npos) << text;
  // A checkout that turned every LF into CR LF reads the same request.
  std::string crlf;
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string error;
  EXPECT_EQ(ReadRequestFile(crlf, error), ReadRequestFile(text, error));
}

TEST(RequestFile, WhatIsNotARequestFileIsSaidInWords) {
  const struct {
    std::string text;
    const char* words;
  } cases[] = {
      {"GET / HTTP/1.1\n", "does not begin with"},
      {"# halvorn-request 1 body=text\n", "no request line"},
      {"# halvorn-request 1 body=text\nGET\n\n", "not \"METHOD URL HTTP/1.1\""},
      {"# halvorn-request 1 body=text\nGET http://h/ HTTP/2\n\n", "HTTP/2 is not spoken here"},
      {"# halvorn-request 1 body=zip\nGET http://h/ HTTP/1.1\n\n", "body=zip is none of"},
      {"# halvorn-request 1 body=base64\nPUT http://h/ HTTP/1.1\n\n!!!!\n", "not Base64"},
      {"# halvorn-request 1 body=none\nGET http://h/ HTTP/1.1\n\nstray\n", "holds a body"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ReadRequestFile(c.text, error)) << c.text;
    EXPECT_NE(error.find(c.words), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace halvorn
