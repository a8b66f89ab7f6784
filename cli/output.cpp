/*
 * Passes bytes to a stdio stream and remembers the first error, after which nothing more is
 * attempted.
 */
#include "cli/output.h"

#include <cerrno>
#include <cstring>

namespace halvorn::cli {

bool TOutput::Write(std::string_view bytes) {
  if (error_ != 0) return false;
  // Cleared so that an old errno is not blamed; a failure that sets none counts as EIO, keeping
  // error_ nonzero.
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), to_) != bytes.size()) error_ = errno != 0 ? errno : EIO;
  return error_ == 0;
}

bool TOutput::Flush() {
  if (error_ != 0) return false;
  errno = 0;
  if (std::fflush(to_) != 0) error_ = errno != 0 ? errno : EIO;
  return error_ == 0;
}

std::string TOutput::ErrorText() const { return std::string("cannot write the output: ") + std::strerror(error_); }

}  // namespace halvorn::cli
