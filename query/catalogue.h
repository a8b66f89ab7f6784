#pragma once
// The query catalogue: one table of the built-in queries that the window's
// query list, the command line's --query names and the help all read.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "query/request.h"

namespace halvorn {

struct TCatalogueEntry {
  std::string_view Name;                   // the command line's --query name
  std::string_view Label;                  // the window's query list
  std::string_view Method;                 // empty for the custom query
  std::string_view Header;                 // the Depth line; empty: none
  std::span<const std::string_view> Body;  // lines, each with its own CR LF; sent as LinesToText
};

// Every entry in catalogue order; the last is the custom query.
std::span<const TCatalogueEntry> Catalogue();

// The number of the query named so, if any.
std::optional<std::uint16_t> CatalogueIndex(std::string_view name);

}  // namespace halvorn
