#include "format/xml_check.h"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <type_traits>

namespace halvorn {

std::optional<TXmlFault> CheckXml(std::string_view xml, TFormatControl* control, int from, int to, bool& cancelled) {
  cancelled = false;
  // The namespace separator makes expat check prefixes as well; no handler
  // is set, so it only tokenises and checks.
  const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
      XML_ParserCreateNS(nullptr, '\n'), &XML_ParserFree);
  if (!parser) return TXmlFault{0, 0, "out of memory", false};
  // Pieces of 1 MiB: the parser never holds a copy of the body, and a cancel
  // is seen between them.
  constexpr std::size_t kPiece = 1u << 20;
  std::size_t at = 0;
  XML_Status status = XML_STATUS_OK;
  do {
    if (control != nullptr && !control->Report(at, xml.size(), from, to)) {
      cancelled = true;
      return std::nullopt;
    }
    const std::size_t n = std::min(kPiece, xml.size() - at);
    status = XML_Parse(parser.get(), xml.data() + at, static_cast<int>(n), at + n == xml.size() ? XML_TRUE : XML_FALSE);
    at += n;
  } while (status == XML_STATUS_OK && at < xml.size());
  if (status == XML_STATUS_OK) return std::nullopt;
  const XML_Error code = XML_GetErrorCode(parser.get());
  return TXmlFault{static_cast<std::size_t>(XML_GetCurrentLineNumber(parser.get())),
                   static_cast<std::size_t>(XML_GetCurrentColumnNumber(parser.get())), XML_ErrorString(code),
                   code == XML_ERROR_UNKNOWN_ENCODING || code == XML_ERROR_INCORRECT_ENCODING};
}

}  // namespace halvorn
