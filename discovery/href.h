#pragma once
// Where an href or a Location points, read against the URL of the request
// that carried it (RFC 3986 section 5.2 for the forms servers send), and the
// origin of a URL (RFC 6454: scheme, host, port).
#include <string>
#include <string_view>

namespace halvorn {

// The origin of an absolute URL as text (TOrigin::Text); empty when the URL
// has no usable authority.
std::string OriginText(std::string_view url);
// The absolute URL an href or a Location value stands for.
std::string ResolveHref(std::string_view base, std::string_view href);
// The path and query of a URL ("/" when it has none).
std::string PathOf(std::string_view url);
// Two hrefs naming the same resource: equal after resolving, a final "/" aside.
bool SameResource(std::string_view a, std::string_view b);
// What SameResource compares: equal keys, the same resource.
std::string ResourceKey(std::string_view url);
// Why the walk does not follow an href or a Location value (raw, as the
// server wrote it) to the URL it resolves to: a control byte, a ".."
// segment when climbing is refused, a scheme other than http and https, no
// host. Empty when it may be followed.
std::string HrefProblem(std::string_view raw, std::string_view resolved, bool refuseDotDot);

}  // namespace halvorn
