// Text at the edge of the operating system: paths, program arguments and standard output hold
// UTF-8 everywhere inside the program. Plain C++, no Qt.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::native {

// A path from UTF-8 text and back. On Windows a path built from a narrow string reads it in the
// ANSI code page, which loses every character outside it; these go through UTF-16.
std::filesystem::path pathFromUtf8(std::string_view text);
std::string utf8FromPath(const std::filesystem::path& path);

// The program's arguments as UTF-8. On Windows they are taken from the wide command line, since
// argv holds them in the ANSI code page; elsewhere argv already holds the bytes.
std::vector<std::string> utf8Arguments(int argc, char** argv);

// Standard output without newline translation: the same bytes on every system.
void useBinaryStandardOutput();

#ifdef _WIN32
std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);
#endif

}  // namespace orvane::native
