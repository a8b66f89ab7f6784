#pragma once
// A multistatus body as Discover and the checks read it: each response's
// href and its properties in one list, each with the status of its
// propstat. Element names are "namespace|local", as in "DAV:|href" or
// "urn:ietf:params:xml:ns:carddav|addressbook". Read through the one
// multistatus reader (discovery/multistatus_reader.h).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "discovery/multistatus_reader.h"

namespace halvorn {

struct TPropfindElement {
  std::string Name;                                             // "namespace|local"
  std::vector<std::pair<std::string, std::string>> Attributes;  // local name, value
  std::string Attribute(std::string_view name) const;
};

struct TPropfindProperty {
  std::string Name;                        // "namespace|local"
  int Status = 200;                        // of the propstat that holds it (200 when it names none)
  std::string Text;                        // its text, trimmed; the text of every element within
  std::vector<std::string> Hrefs;          // every DAV:href within, in order
  std::vector<TPropfindElement> Elements;  // every element within, in document order
  bool Contains(std::string_view elementName) const;
};

struct TPropfindResponse {
  std::string Href;  // the last href the response names
  int Status = 0;    // the response's own status line, when it has one
  std::vector<TPropfindProperty> Properties;
  // The property of that name when the server gave it with a 2xx status.
  const TPropfindProperty* Found(std::string_view name) const;
};

struct TPropfindResult {
  std::vector<TPropfindResponse> Responses;
  TReadProblem Problem = TReadProblem::None;
  std::string Error;  // why the body could not be read, in words; empty when it could
};

TPropfindResult ReadMultistatus(std::string_view body);
// One response of the reader's model in this form.
TPropfindResponse PropfindResponse(const TDavResponse& response);

}  // namespace halvorn
