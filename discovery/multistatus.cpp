/*
 * Reshapes what the multistatus reader yields into flat lists that can be searched by name: each
 * property carries its propstat's status, so the propstat level disappears. ReadMultistatus
 * converts each response as the reader hands it over.
 */
#include "discovery/multistatus.h"

#include "base/text.h"

namespace halvorn {

std::string TPropfindElement::Attribute(std::string_view name) const {
  for (const auto& [key, value] : Attributes)
    if (key == name) return value;
  return {};
}

bool TPropfindProperty::Contains(std::string_view elementName) const {
  for (const TPropfindElement& e : Elements)
    if (e.Name == elementName) return true;
  return false;
}

// The pointer leads into Properties and lasts only while that list is unchanged. An entry with
// status 404 is passed over, and a later 2xx entry of the same name is still found.
const TPropfindProperty* TPropfindResponse::Found(std::string_view name) const {
  for (const TPropfindProperty& p : Properties)
    if (p.Name == name && p.Status >= 200 && p.Status < 300) return &p;
  return nullptr;
}

TPropfindResponse PropfindResponse(const TDavResponse& response) {
  TPropfindResponse out;
  if (!response.Hrefs.empty()) out.Href = response.Hrefs.back();
  out.Status = StatusCodeOf(response.Status);
  for (const TDavPropstat& propstat : response.Propstats) {
    // A status line without a code reads as 0, which Found rejects; only an empty one counts as
    // 200.
    const int status = propstat.Status.empty() ? 200 : StatusCodeOf(propstat.Status);
    for (const TDavProperty& property : propstat.Properties) {
      TPropfindProperty& p = out.Properties.emplace_back();
      p.Name = QName(property.Namespace, property.Name);
      p.Status = status;
      p.Text = property.Text();
      for (const TDavElement& e : property.Elements) {
        if (e.Is(kDavNs, "href")) p.Hrefs.push_back(Trim(e.Text));
        TPropfindElement& element = p.Elements.emplace_back();
        element.Name = QName(e.Namespace, e.Name);
        for (const TDavAttribute& a : e.Attributes) element.Attributes.emplace_back(a.Name, a.Value);
      }
    }
  }
  return out;
}

TPropfindResult ReadMultistatus(std::string_view body) {
  TPropfindResult result;
  // Each response is turned into this form as it comes, so that the reader's
  // own form of it never piles up beside this one.
  const TMultistatus read = StreamMultistatus(body, [&result](TDavResponse&& response) {
    result.Responses.push_back(PropfindResponse(response));
    return true;
  });
  // A problem does not empty Responses: those read before it stay, the last perhaps cut short.
  result.Problem = read.Problem;
  result.Error = read.Error;
  return result;
}

}  // namespace halvorn
