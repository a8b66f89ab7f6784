#pragma once
// Room for a body that arrives in reads straight into its buffer.
#include <cstddef>
#include <string>

namespace halvorn {

// Makes room for `more` bytes past buffer's end; the bytes there stay
// unwritten. Small buffers double as a vector would; a large one jumps to
// the widest reservation of address space the system grants, so that it
// is not copied again as it grows.
void ReserveBodyRoom(std::string& buffer, std::size_t more);

}  // namespace halvorn
