// The paths a program was started with ("Open with", a drop on its icon, "Send to", a terminal).
// Plain C++, no Qt.
#pragma once

#include <string>
#include <vector>

namespace orvane::native {

// The path arguments, each made absolute against the working directory, since the process that
// opens them may run in another one. UTF-8 on Windows, read from the wide command line
// (utf8Arguments); elsewhere the bytes of argv, which need not be UTF-8. Empty arguments and
// options (an argument starting with "-", until one "--") are left out: the program has none of
// its own, and the toolkit reads its own later. Usable before any application object exists.
std::vector<std::string> pathArguments(int argc, char** argv);

}  // namespace orvane::native
