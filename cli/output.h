#pragma once
// Standard output as the command line writes it: every write checked, the
// first failure kept (a full disk, a closed pipe, /dev/full) so that the run
// can end with it in words.
#include <cstdio>
#include <string>
#include <string_view>

namespace halvorn::cli {

class TOutput {
 public:
  explicit TOutput(std::FILE* to) : to_(to) {}
  // Writes the bytes; false once any write has failed (nothing more is tried).
  bool Write(std::string_view bytes);
  // Pushes out what the stream buffers; false once any write has failed.
  bool Flush();
  bool Failed() const { return error_ != 0; }
  // Why the output could not be written, for the user.
  std::string ErrorText() const;

 private:
  std::FILE* to_;
  int error_ = 0;  // errno of the first failure
};

}  // namespace halvorn::cli
