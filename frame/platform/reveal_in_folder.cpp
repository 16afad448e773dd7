#include "frame/platform/reveal_in_folder.h"

#include <QDir>
#include <QFileInfo>

#ifdef _WIN32
#include <shlobj.h>
#include <windows.h>
#else
#include <QDesktopServices>
#include <QUrl>
#endif

namespace orvane {

#ifdef _WIN32

namespace {

using ILCreateFromPathWFn = PIDLIST_ABSOLUTE(WINAPI*)(PCWSTR);
using ILFreeFn = void(WINAPI*)(PIDLIST_RELATIVE);
using SHOpenFolderAndSelectItemsFn = HRESULT(WINAPI*)(PCIDLIST_ABSOLUTE, UINT, PCUITEMID_CHILD_ARRAY, DWORD);
using CoInitializeExFn = HRESULT(WINAPI*)(LPVOID, DWORD);
using CoUninitializeFn = void(WINAPI*)();

}  // namespace

bool revealInFolder(const QString& path) {
    const std::wstring native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
    HMODULE shell32 = LoadLibraryW(L"shell32.dll");
    HMODULE ole32 = LoadLibraryW(L"ole32.dll");
    bool opened = false;
    if (shell32 && ole32) {
        auto createList = reinterpret_cast<ILCreateFromPathWFn>(GetProcAddress(shell32, "ILCreateFromPathW"));
        auto freeList = reinterpret_cast<ILFreeFn>(GetProcAddress(shell32, "ILFree"));
        auto openAndSelect =
            reinterpret_cast<SHOpenFolderAndSelectItemsFn>(GetProcAddress(shell32, "SHOpenFolderAndSelectItems"));
        auto coInit = reinterpret_cast<CoInitializeExFn>(GetProcAddress(ole32, "CoInitializeEx"));
        auto coUninit = reinterpret_cast<CoUninitializeFn>(GetProcAddress(ole32, "CoUninitialize"));
        if (createList && freeList && openAndSelect && coInit && coUninit) {
            // The interface thread usually has COM already; a successful call here must be paired.
            const HRESULT com = coInit(nullptr, COINIT_APARTMENTTHREADED);
            if (PIDLIST_ABSOLUTE item = createList(native.c_str())) {
                opened = SUCCEEDED(openAndSelect(item, 0, nullptr, 0));
                freeList(reinterpret_cast<PIDLIST_RELATIVE>(item));
            }
            if (SUCCEEDED(com)) coUninit();
        }
    }
    if (ole32) FreeLibrary(ole32);
    if (shell32) FreeLibrary(shell32);
    return opened;
}

#else

bool revealInFolder(const QString& path) {
    // Desktop file managers take no "select this file" request in common; the folder is the part
    // every one of them honours.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

#endif

}  // namespace orvane
