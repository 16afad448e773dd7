#include "frame/platform/native/shell.h"

#ifdef _WIN32

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <cstring>

#include "frame/platform/native/text.h"

namespace orvane::native {

namespace {

using ShellExecuteWFn = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);

wchar_t* nativeString(std::wstring_view text) {
    auto* p = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, (text.size() + 1) * sizeof(wchar_t)));
    if (!p) throw ShellError("Out of memory");
    std::memcpy(p, text.data(), text.size() * sizeof(wchar_t));
    return p;
}

// Frees the native strings and the library on every way out.
struct Call {
    HMODULE shell32 = nullptr;
    wchar_t* verb = nullptr;
    wchar_t* target = nullptr;
    ~Call() {
        if (verb) HeapFree(GetProcessHeap(), 0, verb);
        if (target) HeapFree(GetProcessHeap(), 0, target);
        if (shell32) FreeLibrary(shell32);
    }
};

}  // namespace

void shellOpen(const std::string& target) {
    Call call;
    call.shell32 = LoadLibraryW(L"shell32.dll");
    if (!call.shell32) throw ShellError("shell32.dll is not available");
    auto shellExecute =
        reinterpret_cast<ShellExecuteWFn>(reinterpret_cast<void*>(GetProcAddress(call.shell32, "ShellExecuteW")));
    if (!shellExecute) throw ShellError("ShellExecuteW is not available");
    call.verb = nativeString(L"open");
    call.target = nativeString(wideFromUtf8(target));
    const auto result =
        reinterpret_cast<INT_PTR>(shellExecute(nullptr, call.verb, call.target, nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32)
        throw ShellError("ShellExecuteW failed for \"" + target + "\" (code " + std::to_string(result) + ")");
}

void showInFolder(const std::string& file) {
    // Explorer wants backslashes and a full path.
    std::wstring path = wideFromUtf8(file);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    wchar_t full[32768];
    const DWORD n = GetFullPathNameW(path.c_str(), 32768, full, nullptr);
    if (n == 0 || n >= 32768) throw ShellError("Cannot find \"" + file + "\"");
    if (GetFileAttributesW(full) == INVALID_FILE_ATTRIBUTES) throw ShellError("Cannot find \"" + file + "\"");
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    PIDLIST_ABSOLUTE item = ILCreateFromPathW(full);
    HRESULT shown = E_FAIL;
    if (item) {
        shown = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
        ILFree(item);
    }
    if (SUCCEEDED(init)) CoUninitialize();
    if (FAILED(shown))
        throw ShellError("Cannot show \"" + file + "\" in its folder (code " +
                         std::to_string(static_cast<long long>(shown)) + ")");
}

}  // namespace orvane::native

#endif
