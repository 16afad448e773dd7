#include "frame/platform/command_line.h"

#include <QDir>
#include <QFile>

#ifdef _WIN32
#include <windows.h>

#include <vector>
#else
#include <unistd.h>

#include <cerrno>
#include <vector>
#endif

namespace orvane {

namespace {

// Options end at the first "--"; after it every argument is a path.
class ArgumentFilter {
public:
    template <class Text>
    bool isPath(const Text& arg) {
        if (arg.isEmpty()) return false;
        if (optionsEnded_) return true;
        if (arg == Text("--")) {
            optionsEnded_ = true;
            return false;
        }
        return !arg.startsWith(Text("-"));
    }

private:
    bool optionsEnded_ = false;
};

}  // namespace

#ifdef _WIN32

namespace {

using CommandLineToArgvWFn = LPWSTR*(WINAPI*)(LPCWSTR, int*);

QByteArray utf16Bytes(const std::wstring& text) {
    return QByteArray(reinterpret_cast<const char*>(text.data()), qsizetype(text.size() * sizeof(wchar_t)));
}

// The full path as Windows resolves it: the working directory, or that of another drive for "D:x".
std::wstring fullPath(const wchar_t* path) {
    DWORD size = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (size == 0) return path;
    std::vector<wchar_t> buffer(size);
    const DWORD written = GetFullPathNameW(path, size, buffer.data(), nullptr);
    if (written == 0 || written >= size) return path;
    return std::wstring(buffer.data(), written);
}

}  // namespace

QList<QByteArray> commandLinePaths(int, char**) {
    // argv holds the arguments in the ANSI code page, which cannot name every file: the wide
    // command line can.
    QList<QByteArray> paths;
    HMODULE shell32 = LoadLibraryW(L"shell32.dll");
    if (!shell32) return paths;
    auto toArgv = reinterpret_cast<CommandLineToArgvWFn>(GetProcAddress(shell32, "CommandLineToArgvW"));
    int count = 0;
    LPWSTR* args = toArgv ? toArgv(GetCommandLineW(), &count) : nullptr;
    if (args) {
        ArgumentFilter filter;
        for (int i = 1; i < count; ++i) {
            const QString arg = QString::fromWCharArray(args[i]);
            if (filter.isPath(arg)) paths << utf16Bytes(fullPath(args[i]));
        }
        LocalFree(args);
    }
    FreeLibrary(shell32);
    return paths;
}

QString pathFromNative(const QByteArray& native) {
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(native.constData()), native.size() / qsizetype(sizeof(char16_t)));
    return QDir::toNativeSeparators(QDir::cleanPath(text));
}

#else

namespace {

QByteArray workingDirectory() {
    std::vector<char> buffer(4096);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    return QByteArray(buffer.data());
}

}  // namespace

QList<QByteArray> commandLinePaths(int argc, char** argv) {
    QList<QByteArray> paths;
    ArgumentFilter filter;
    QByteArray cwd;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (!filter.isPath(arg)) continue;
        if (arg.startsWith('/')) {
            paths << arg;
            continue;
        }
        if (cwd.isEmpty()) cwd = workingDirectory();
        paths << (cwd.endsWith('/') ? cwd + arg : cwd + '/' + arg);
    }
    return paths;
}

QString pathFromNative(const QByteArray& native) {
    // The conversion every path of the program goes through (dialogs, drops, folder listings).
    return QDir::toNativeSeparators(QDir::cleanPath(QFile::decodeName(native)));
}

#endif

}  // namespace orvane
