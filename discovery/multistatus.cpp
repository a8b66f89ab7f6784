// The multistatus reader on expat, with namespace processing so that any
// prefix the server picks reads the same.
#include "discovery/multistatus.h"

#include <expat.h>

#include <cstdlib>

#include "base/text.h"

namespace halvorn {

namespace {

// Expat puts this between namespace and local name, and QName builds names the same way; both must
// use one character or no name would match.
constexpr char kSeparator = '|';

// The state the expat callbacks share during one parse. Each depth is the length of path when that
// element opened, so an element is a direct child when its depth is one more, and closes its
// parent when the depths are equal.
struct TReader {
  TPropfindResult result;
  std::vector<std::string> path;  // open elements
  std::string text;               // text of the innermost element being read
  // Where we are: depth of the open response, propstat and property (0: none).
  std::size_t responseDepth = 0, propstatDepth = 0, propDepth = 0, propertyDepth = 0;
  std::size_t propstatFirst = 0;  // first property of the open propstat
  std::string propertyText;
};

bool Is(const std::string& name, std::string_view local) { return name == QName(kDavNs, local); }

// Reads the number after the first space: atoi stops at the next non-digit. A line without a space
// gives 0.
int StatusCode(const std::string& line) {
  // "HTTP/1.1 404 Not Found"
  const std::string trimmed = Trim(line);
  const std::size_t space = trimmed.find(' ');
  if (space == std::string::npos) return 0;
  return std::atoi(trimmed.c_str() + space + 1);
}

// Moves the state inward: response, propstat, prop, property. Each step is taken only for a direct
// child of the one before, so an element elsewhere changes nothing.
void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& r = *static_cast<TReader*>(data);
  r.path.emplace_back(name);
  r.text.clear();
  const std::size_t depth = r.path.size();
  const std::string& n = r.path.back();
  // Tested first, so that inside a property a name such as "response" or "propstat" is content and
  // not structure.
  if (r.propertyDepth != 0) {
    TPropfindElement element{n, {}};
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
      std::string key = a[0];
      // Only the local name is kept, so attributes are looked up without their namespace.
      if (const std::size_t bar = key.rfind(kSeparator); bar != std::string::npos) key.erase(0, bar + 1);
      element.Attributes.emplace_back(key, a[1]);
    }
    r.result.Responses.back().Properties.back().Elements.push_back(std::move(element));
  } else if (r.propDepth != 0 && depth == r.propDepth + 1) {
    r.propertyDepth = depth;
    r.propertyText.clear();
    // 200 holds until the propstat's status line is read, and stays when there is none.
    r.result.Responses.back().Properties.push_back({n, 200, {}, {}, {}});
  } else if (r.propstatDepth != 0 && depth == r.propstatDepth + 1 && Is(n, "prop")) {
    r.propDepth = depth;
  } else if (r.responseDepth != 0 && depth == r.responseDepth + 1 && Is(n, "propstat")) {
    r.propstatDepth = depth;
    r.propstatFirst = r.result.Responses.back().Properties.size();
  } else if (r.responseDepth == 0 && Is(n, "response")) {
    r.responseDepth = depth;
    r.result.Responses.emplace_back();
  }
}

void OnEnd(void* data, const XML_Char* /*name*/) {
  auto& r = *static_cast<TReader*>(data);
  const std::size_t depth = r.path.size();
  // A copy, because the next line destroys the entry.
  const std::string n = r.path.back();
  r.path.pop_back();
  if (r.propertyDepth != 0) {
    TPropfindProperty& property = r.result.Responses.back().Properties.back();
    if (Is(n, "href") && depth > r.propertyDepth) property.Hrefs.push_back(Trim(r.text));
    // Adds up the text left at each closing element: a property holding <a>x</a><b>y</b> gets the
    // text "xy".
    r.propertyText += r.text;
    if (depth == r.propertyDepth) {
      property.Text = Trim(r.propertyText);
      r.propertyDepth = 0;
    }
  } else if (depth == r.propDepth) {
    r.propDepth = 0;
  } else if (r.propstatDepth != 0 && depth == r.propstatDepth + 1 && Is(n, "status")) {
    const int status = StatusCode(r.text);
    auto& properties = r.result.Responses.back().Properties;
    // Applies the status to this propstat's properties only. If an earlier propstat left two,
    // propstatFirst is 2, and a 404 here marks those from index 2 on.
    for (std::size_t i = r.propstatFirst; i < properties.size(); ++i) properties[i].Status = status;
    r.propstatFirst = properties.size();
  } else if (depth == r.propstatDepth) {
    r.propstatDepth = 0;
  } else if (r.responseDepth != 0 && depth == r.responseDepth + 1 && Is(n, "href")) {
    r.result.Responses.back().Href = Trim(r.text);
  } else if (r.responseDepth != 0 && depth == r.responseDepth + 1 && Is(n, "status")) {
    r.result.Responses.back().Status = StatusCode(r.text);
  } else if (depth == r.responseDepth) {
    r.responseDepth = 0;
  }
  r.text.clear();
}

// Expat may hand over one text in several pieces, so they are appended.
void OnText(void* data, const XML_Char* s, int length) {
  auto& r = *static_cast<TReader*>(data);
  r.text.append(s, static_cast<std::size_t>(length));
}

}  // namespace

std::string QName(std::string_view ns, std::string_view local) {
  std::string name(ns);
  name += kSeparator;
  name += local;
  return name;
}

std::string TPropfindElement::Attribute(std::string_view name) const {
  for (const auto& [key, value] : Attributes)
    if (key == name) return value;
  return {};
}

// Elements is a flat list of everything inside the property, so a match at any depth counts. The
// name is a full one, as QName makes it.
bool TPropfindProperty::Contains(std::string_view elementName) const {
  for (const TPropfindElement& e : Elements)
    if (e.Name == elementName) return true;
  return false;
}

// A property the server lists under a status such as 404 counts as not found. The pointer leads
// into Properties and lasts only while that list is unchanged.
const TPropfindProperty* TPropfindResponse::Found(std::string_view name) const {
  for (const TPropfindProperty& p : Properties)
    if (p.Name == name && p.Status >= 200 && p.Status < 300) return &p;
  return nullptr;
}

// Parses the whole body in one call and returns what the callbacks gathered.
TPropfindResult ReadMultistatus(std::string_view body) {
  TReader reader;
  XML_Parser parser = XML_ParserCreateNS(nullptr, kSeparator);
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnText);
  // XML_TRUE marks the body as complete, so an empty or cut-off one is an error. Responses read
  // before the error stay in the result beside the Error text.
  if (XML_Parse(parser, body.data(), static_cast<int>(body.size()), XML_TRUE) == XML_STATUS_ERROR) {
    reader.result.Error = std::string("the body is not well-formed XML: ") + XML_ErrorString(XML_GetErrorCode(parser)) +
                          " at line " + std::to_string(XML_GetCurrentLineNumber(parser));
  }
  // Freed only after the error text and line number were read from it.
  XML_ParserFree(parser);
  return std::move(reader.result);
}

}  // namespace halvorn
