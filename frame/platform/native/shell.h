// Handing an address or a file to the Windows shell. Plain C++, no Qt. Elsewhere the desktop's
// handlers are reached through Qt (frame/platform/open_url.h, reveal_in_folder.h).
#pragma once

#ifdef _WIN32

#include <stdexcept>
#include <string>

namespace orvane::native {

class ShellError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ShellExecuteW(no owner window, "open", target, no parameters, no directory, SW_SHOWNORMAL),
// with shell32.dll loaded for the call and both strings in native memory, freed in every
// outcome. Returns when the shell accepted the request; a result of 32 or less throws
// ShellError "ShellExecuteW failed for "<target>" (code <result>)". `target` is UTF-8.
void shellOpen(const std::string& target);

// Opens the folder of `file` in Explorer with the file selected. Throws ShellError when the file
// cannot be found or the shell refuses. `file` is UTF-8.
void showInFolder(const std::string& file);

}  // namespace orvane::native

#endif
