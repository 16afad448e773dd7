#include "frame/platform/native/instance.h"

#ifdef _WIN32
#include <windows.h>

#include <sddl.h>

#include <vector>

#include "frame/platform/native/text.h"
#else
#include <unistd.h>
#endif

namespace orvane::native {

#ifdef _WIN32

std::string currentUserId() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    std::string id;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size > 0) {
        std::vector<unsigned char> buffer(size);
        if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
            wchar_t* text = nullptr;
            if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
                id = utf8FromWide(text);
                LocalFree(text);
            }
        }
    }
    CloseHandle(token);
    return id;
}

void allowForegroundHandOver(long long processId) {
    if (processId > 0) AllowSetForegroundWindow(static_cast<DWORD>(processId));
}

#else

std::string currentUserId() { return std::to_string(::getuid()); }

void allowForegroundHandOver(long long) {}

#endif

}  // namespace orvane::native
