#include "format/xml_check.h"

#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace halvorn {

namespace {

// Where the parser's blocks come from while it checks one body: small ones
// are cut from large runs and all go at once at the end. The parser holds
// two blocks (about 130 bytes) for each open element and reuses them once it
// closes: a body nested 20,000 deep made 40,000 allocations and as many
// frees through malloc, slower than the rest of the check and 20% larger.
// Large blocks (the parse buffer) go to malloc as before.
class TParseArena {
 public:
  TParseArena() = default;
  TParseArena(const TParseArena&) = delete;
  TParseArena& operator=(const TParseArena&) = delete;
  ~TParseArena() {
    for (char* run : runs_) std::free(run);
  }

  void* Allocate(std::size_t size) {
    if (size >= kLarge) return Large(std::malloc(kHeader + size), size);
    const std::size_t need = kHeader + ((size + kAlign - 1) & ~(kAlign - 1));
    if (need > left_) {
      runSize_ = std::min(runSize_ * 2, kMaxRun);
      char* run = static_cast<char*>(std::malloc(runSize_));
      if (run == nullptr) return nullptr;
      runs_.push_back(run);
      next_ = run;
      left_ = runSize_;
    }
    auto* header = reinterpret_cast<std::size_t*>(next_);
    *header = size;
    next_ += need;
    left_ -= need;
    return header + 1;
  }
  void* Resize(void* block, std::size_t size) {
    if (block == nullptr) return Allocate(size);
    std::size_t* header = static_cast<std::size_t*>(block) - 1;
    if ((*header & kLargeFlag) != 0 && size >= kLarge) return Large(std::realloc(header, kHeader + size), size);
    const std::size_t old = *header & ~kLargeFlag;
    if (old >= size && (*header & kLargeFlag) == 0) return block;
    void* moved = Allocate(size);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, std::min(old, size));
    Free(block);
    return moved;
  }
  void Free(void* block) {
    if (block == nullptr) return;
    std::size_t* header = static_cast<std::size_t*>(block) - 1;
    if ((*header & kLargeFlag) != 0) std::free(header);  // small ones go with their run
  }

 private:
  static constexpr std::size_t kHeader = sizeof(std::size_t);
  static constexpr std::size_t kAlign = alignof(std::max_align_t) < 8 ? alignof(std::max_align_t) : 8;
  static constexpr std::size_t kLarge = 16u << 10;
  static constexpr std::size_t kMaxRun = 1u << 20;
  static constexpr std::size_t kLargeFlag = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);

  static void* Large(void* header, std::size_t size) {
    if (header == nullptr) return nullptr;
    *static_cast<std::size_t*>(header) = size | kLargeFlag;
    return static_cast<std::size_t*>(header) + 1;
  }

  std::vector<char*> runs_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t runSize_ = 32u << 10;
};

// The parser's allocation functions take no context: the arena of the
// check running on this thread.
thread_local TParseArena* currentArena = nullptr;

const XML_Memory_Handling_Suite kArenaSuite = {
    [](std::size_t size) { return currentArena->Allocate(size); },
    [](void* block, std::size_t size) { return currentArena->Resize(block, size); },
    [](void* block) { currentArena->Free(block); },
};

}  // namespace

std::optional<TXmlFault> CheckXml(std::string_view xml, TFormatControl* control, int from, int to, bool& cancelled) {
  cancelled = false;
  TParseArena arena;
  currentArena = &arena;
  struct TLeave {
    ~TLeave() { currentArena = nullptr; }
  } leave;
  // The namespace separator makes expat check prefixes as well; no handler
  // is set, so it only tokenises and checks.
  const XML_Char separator[] = {'\n', '\0'};
  const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
      XML_ParserCreate_MM(nullptr, &kArenaSuite, separator), &XML_ParserFree);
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
