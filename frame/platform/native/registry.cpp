#include "frame/platform/native/registry.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <cstring>
#endif

namespace orvane::native {

#ifdef _WIN32

namespace {

using RegGetValueWFn = LONG(WINAPI*)(HKEY, LPCWSTR, LPCWSTR, DWORD, LPDWORD, PVOID, LPDWORD);

constexpr DWORD kBufferBytes = 128;
constexpr DWORD kStringValuesOnly = 0x00000002;  // RRF_RT_REG_SZ

void* allocateZeroed(size_t bytes) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes); }

// A zero-terminated copy in native memory, freed with HeapFree.
wchar_t* nativeString(std::wstring_view text) {
    auto* p = static_cast<wchar_t*>(allocateZeroed((text.size() + 1) * sizeof(wchar_t)));
    if (p) std::memcpy(p, text.data(), text.size() * sizeof(wchar_t));
    return p;
}

std::wstring trimmed(std::wstring_view text) {
    constexpr std::wstring_view space = L" \t\n\v\f\r\u00a0\u3000";
    const size_t first = text.find_first_not_of(space);
    if (first == std::wstring_view::npos) return {};
    return std::wstring(text.substr(first, text.find_last_not_of(space) - first + 1));
}

std::optional<std::wstring> readFrom(RegGetValueWFn regGetValue, HKEY root, std::wstring_view productId) {
    wchar_t* subKey = nullptr;
    wchar_t* valueName = nullptr;
    void* buffer = nullptr;
    DWORD* size = nullptr;
    auto freeAll = [&] {
        // Every block goes back in every outcome.
        for (void* p : {static_cast<void*>(subKey), static_cast<void*>(valueName), buffer, static_cast<void*>(size)})
            if (p) HeapFree(GetProcessHeap(), 0, p);
    };
    try {
        subKey = nativeString(std::wstring(L"Software\\Orvane\\").append(productId));
        valueName = nativeString(L"InstallerLanguage");
        buffer = allocateZeroed(kBufferBytes);
        size = static_cast<DWORD*>(allocateZeroed(sizeof(DWORD)));
        std::optional<std::wstring> result;
        if (subKey && valueName && buffer && size) {
            *size = kBufferBytes;
            const LONG status = regGetValue(root, subKey, valueName, kStringValuesOnly, nullptr, buffer, size);
            if (status == 0 && *size > 1) {
                std::wstring_view text(static_cast<const wchar_t*>(buffer), std::min<DWORD>(*size, kBufferBytes) / 2);
                text = text.substr(0, text.find(L'\0'));
                result = trimmed(text);
            }
        }
        freeAll();
        return result;
    } catch (...) {
        freeAll();
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::wstring> readInstallerLanguageValue(std::wstring_view productId) {
    try {
        HMODULE advapi = LoadLibraryW(L"advapi32.dll");
        if (!advapi) return std::nullopt;
        auto regGetValue =
            reinterpret_cast<RegGetValueWFn>(reinterpret_cast<void*>(GetProcAddress(advapi, "RegGetValueW")));
        std::optional<std::wstring> result;
        if (regGetValue) {
            result = readFrom(regGetValue, HKEY_CURRENT_USER, productId);
            if (!result) result = readFrom(regGetValue, HKEY_LOCAL_MACHINE, productId);
        }
        FreeLibrary(advapi);
        return result;
    } catch (...) {
        return std::nullopt;
    }
}

#else

std::optional<std::wstring> readInstallerLanguageValue(std::wstring_view) { return std::nullopt; }

#endif

}  // namespace orvane::native
