#include "frame/platform/open_url.h"

#include <QPromise>

#ifdef _WIN32
#include <windows.h>

#include <cstring>
#else
#include <QDesktopServices>
#include <QUrl>
#endif

namespace orvane {
namespace {

#ifdef _WIN32
using ShellExecuteWFn = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);

wchar_t* nativeString(const QString& text) {
    auto* p = static_cast<wchar_t*>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, (size_t(text.size()) + 1) * sizeof(wchar_t)));
    if (!p) throw OpenUrlError("Out of memory");
    std::memcpy(p, text.utf16(), size_t(text.size()) * sizeof(wchar_t));
    return p;
}

void openNow(const QString& url) {
    HMODULE shell32 = LoadLibraryW(L"shell32.dll");
    if (!shell32) throw OpenUrlError("shell32.dll is not available");
    auto shellExecute = reinterpret_cast<ShellExecuteWFn>(GetProcAddress(shell32, "ShellExecuteW"));
    if (!shellExecute) {
        FreeLibrary(shell32);
        throw OpenUrlError("ShellExecuteW is not available");
    }
    wchar_t* verb = nullptr;
    wchar_t* address = nullptr;
    INT_PTR result = 0;
    try {
        verb = nativeString(QStringLiteral("open"));
        address = nativeString(url);
        result = reinterpret_cast<INT_PTR>(shellExecute(nullptr, verb, address, nullptr, nullptr, 1 /* SW_SHOWNORMAL */));
    } catch (...) {
        if (verb) HeapFree(GetProcessHeap(), 0, verb);
        if (address) HeapFree(GetProcessHeap(), 0, address);
        FreeLibrary(shell32);
        throw;
    }
    HeapFree(GetProcessHeap(), 0, verb);
    HeapFree(GetProcessHeap(), 0, address);
    FreeLibrary(shell32);
    if (result <= 32)
        throw OpenUrlError(QStringLiteral("ShellExecuteW failed for \"%1\" (code %2)").arg(url).arg(qint64(result)).toStdString());
}
#else
void openNow(const QString& url) {
    if (!QDesktopServices::openUrl(QUrl(url)))
        throw OpenUrlError(QStringLiteral("No handler could open \"%1\"").arg(url).toStdString());
}
#endif

}  // namespace

QFuture<void> openUrl(const QString& url) {
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    promise.start();
    try {
        openNow(url);
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
    return future;
}

}  // namespace orvane
