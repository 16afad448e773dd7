#include "frame/platform/native/settings_folder.h"

#include <optional>

#ifdef _WIN32
#include <windows.h>

#include "frame/platform/native/text.h"
#else
#include <cstdlib>
#endif

namespace orvane::native {

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The variable's value; nothing when it is not set (an empty value is set).
std::optional<std::string> environment(const wchar_t* name) {
    SetLastError(ERROR_SUCCESS);
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring value(size, L'\0');
    const DWORD n = GetEnvironmentVariableW(name, value.data(), size);
    value.resize(n < size ? n : 0);
    return utf8FromWide(value);
}

std::string temporaryFolder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    return n > 0 && n <= MAX_PATH ? utf8FromWide(std::wstring_view(buffer, n)) : std::string(".");
}
#else
constexpr char kSeparator = '/';
bool isSeparator(char c) { return c == '/'; }

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::string temporaryFolder() {
    const std::string dir = environment("TMPDIR").value_or("");
    return dir.empty() ? "/tmp" : dir;
}
#endif

}  // namespace

std::string joinPath(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);
    if (b.empty()) return std::string(a);
    std::string out(a);
    if (!isSeparator(out.back())) out += kSeparator;
    return out.append(b);
}

std::string settingsFolder(std::string_view maker, std::string_view product) {
#ifdef _WIN32
    const std::string dataDir = environment(L"ORVANE_DATA_DIR").value_or("");
    if (!dataDir.empty()) return joinPath(dataDir, product);
    const std::string base = environment(L"APPDATA").value_or(temporaryFolder());
#else
    const std::string dataDir = environment("ORVANE_DATA_DIR").value_or("");
    if (!dataDir.empty()) return joinPath(dataDir, product);
    // The per-user configuration folder of the XDG base-directory rules stands in for APPDATA.
    std::string base = environment("XDG_CONFIG_HOME").value_or("");
    if (base.empty()) {
        const std::string home = environment("HOME").value_or("");
        base = home.empty() ? temporaryFolder() : joinPath(home, ".config");
    }
#endif
    return joinPath(joinPath(base, maker), product);
}

}  // namespace orvane::native
