#pragma once
// Where the program finds the files it ships with: beside the executable (a
// build folder, or a folder the user unpacked), then in the installed tree's
// share/halvorn/ next to bin/.
#include <string>
#include <string_view>

namespace halvorn {

// Whether path names an existing regular file (a link to one counts).
bool IsRegularFile(const std::string& path);

// The folder of the running executable, with a final "/"; empty when unknown.
std::string ProgramDir();

// The first existing regular file among <ProgramDir>/name and
// <ProgramDir>/../share/halvorn/name; empty when neither exists.
std::string FindProgramFile(std::string_view name);

}  // namespace halvorn
