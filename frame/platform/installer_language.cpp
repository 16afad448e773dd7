#include "frame/platform/installer_language.h"

#ifdef _WIN32
#include <windows.h>

#include <cstring>

#include "frame/app/app_identity.h"
#endif

namespace orvane {

#ifdef _WIN32
namespace {

using RegGetValueWFn = LONG(WINAPI*)(HKEY, LPCWSTR, LPCWSTR, DWORD, LPDWORD, PVOID, LPDWORD);

constexpr DWORD kBufferBytes = 128;
constexpr DWORD kStringValuesOnly = 0x00000002;  // RRF_RT_REG_SZ

// Zero-filled native memory, freed with HeapFree.
void* allocateZeroed(size_t bytes) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes); }

wchar_t* nativeString(const QString& text) {
    auto* p = static_cast<wchar_t*>(allocateZeroed((size_t(text.size()) + 1) * sizeof(wchar_t)));
    if (p) std::memcpy(p, text.utf16(), size_t(text.size()) * sizeof(wchar_t));
    return p;
}

std::optional<QString> readFrom(RegGetValueWFn regGetValue, HKEY root) {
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
        subKey = nativeString(QStringLiteral("Software\\Orvane\\") + kAppSpec.id);
        valueName = nativeString(QStringLiteral("InstallerLanguage"));
        buffer = allocateZeroed(kBufferBytes);
        size = static_cast<DWORD*>(allocateZeroed(sizeof(DWORD)));
        if (!subKey || !valueName || !buffer || !size) {
            freeAll();
            return std::nullopt;
        }
        *size = kBufferBytes;
        const LONG status = regGetValue(root, subKey, valueName, kStringValuesOnly, nullptr, buffer, size);
        std::optional<QString> result;
        if (status == 0 && *size > 1) {
            QString text = QString::fromUtf16(static_cast<const char16_t*>(buffer), qsizetype(*size / 2));
            const qsizetype nul = text.indexOf(QChar(u'\0'));
            if (nul >= 0) text.truncate(nul);
            result = text.trimmed();
        }
        freeAll();
        return result;
    } catch (...) {
        freeAll();
        return std::nullopt;
    }
}

}  // namespace

std::optional<QString> readInstallerLanguage() {
    try {
        HMODULE advapi = LoadLibraryW(L"advapi32.dll");
        if (!advapi) return std::nullopt;
        auto regGetValue = reinterpret_cast<RegGetValueWFn>(GetProcAddress(advapi, "RegGetValueW"));
        std::optional<QString> result;
        if (regGetValue) {
            result = readFrom(regGetValue, reinterpret_cast<HKEY>(ULONG_PTR(0x80000001)));  // HKEY_CURRENT_USER
            if (!result) result = readFrom(regGetValue, reinterpret_cast<HKEY>(ULONG_PTR(0x80000002)));  // HKEY_LOCAL_MACHINE
        }
        FreeLibrary(advapi);
        return result;
    } catch (...) {
        return std::nullopt;
    }
}

#else

std::optional<QString> readInstallerLanguage() { return std::nullopt; }

#endif

}  // namespace orvane
