#pragma once
// Requests kept as files, one small text file per request, readable and
// diffable, that a team may keep in git (docs/request-files.md):
//
//   # halvorn-request 1 body=text
//   PROPFIND https://dav.example.org/alice/ HTTP/1.1
//   Depth: 1
//   Content-Type: application/xml; charset=utf-8
//
//   <?xml version="1.0" encoding="utf-8"?>
//   ...
//
// The URL never holds a password, and Authorization, Proxy-Authorization
// and Cookie lines are left out: a file is shared, a secret is not.
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "query/request.h"

namespace halvorn {

struct TRequestFile {
  std::string Url;  // as read, without a password
  TStoredRequest Request;
  bool operator==(const TRequestFile&) const = default;
};

// The file for a request built to be sent: its lines (the Content-Type
// label as a line of its own), its URL without the password. The lines
// left out for being secrets go to leftOut when given.
TRequestFile RequestFileOf(const TRequest& request, TLineList* leftOut = nullptr);

// The file's text. A body of lines that each end in LF (or each in CR LF) is
// stored as text; any other body (a NUL, a bare CR, mixed line ends, no
// final line end, bytes that are not UTF-8) as Base64, so that nothing on
// the way, git's line-end handling included, can change its bytes.
std::string RequestFileText(const TRequestFile& file);

// Reads a file's text; nothing, with the reason in error, when it is not one.
std::optional<TRequestFile> ReadRequestFile(std::string_view text, std::string& error);

// The file as the request editor holds it: the same bytes go out. A body of
// CR LF lines comes as LF text with the CR LF choice.
TRequestDraft DraftOfRequestFile(const TRequestFile& file);

}  // namespace halvorn
