#pragma once
// Where the programs find the files they ship with: beside the `halvorn`
// command (a build folder, or a folder the user unpacked), then in the
// installed tree's share/halvorn/ next to bin/. The window program lives
// beside the command in a build folder and under lib/halvorn/ when installed.
#include <string>
#include <string_view>

namespace halvorn {

// Whether path names an existing regular file (a link to one counts).
bool IsRegularFile(const std::string& path);

// The folder of the running executable, with a final "/"; empty when unknown.
std::string ProgramDir();

// Where the window program is installed, relative to the prefix, and its name.
inline constexpr std::string_view kWindowInstallDir = "lib/halvorn/";
inline constexpr std::string_view kWindowProgramName = "halvorn-window";

// The folder of the `halvorn` command, with a final "/": the running
// program's own folder, or the bin/ of the tree the window is installed in.
std::string CommandDir();

// The window program that goes with the running command: beside it, else
// under <CommandDir>/../lib/halvorn/; empty when neither exists.
std::string WindowProgram();

// The first existing regular file among <CommandDir>/name and
// <CommandDir>/../share/halvorn/name; empty when neither exists.
std::string FindProgramFile(std::string_view name);

}  // namespace halvorn
