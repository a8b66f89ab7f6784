#pragma once
// Large buffers that are written once from start to end (a body as it
// arrives, a file read whole) fault in far faster as 2 MiB pages than as
// 4 KiB ones: the kernel zeroes and maps a few hundred pages instead of
// hundreds of thousands.
#include <cstddef>
#include <string>

namespace halvorn {

// Asks for transparent huge pages over the 2 MiB aligned interior of the
// buffer's whole capacity. A hint: where it is refused nothing changes.
void AdviseHugePages(std::string& buffer);

}  // namespace halvorn
