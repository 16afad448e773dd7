#include "product/logic/conversion/new_file.h"

#include <QFile>
#include <QRandomGenerator>
#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

namespace pelloran {

namespace {

QString folderOf(const QString& path) {
#ifdef _WIN32
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
#else
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
#endif
    if (slash < 0) return QStringLiteral(".");
    if (slash == 0) return path.left(1);
    return path.left(slash);
}

QString temporaryName(const QString& folder) {
    const QString name =
        QStringLiteral(".pelloran-%1.tmp").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
#ifdef _WIN32
    return folder + QLatin1Char('\\') + name;
#else
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
#endif
}

#ifdef _WIN32

QString systemText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text = n ? QString::fromWCharArray(buffer, n).trimmed() : QStringLiteral("error %1").arg(code);
    if (buffer) LocalFree(buffer);
    return text;
}

[[noreturn]] void fail(const char* what, const QString& path, DWORD code) {
    throw FileError(QStringLiteral("%1 '%2': %3").arg(QLatin1String(what), path, systemText(code)).toStdString());
}

std::wstring wide(const QString& path) { return path.toStdWString(); }

#else

[[noreturn]] void fail(const char* what, const QString& path, int code) {
    throw FileError(QStringLiteral("%1 '%2': %3")
                        .arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(code)))
                        .toStdString());
}

QByteArray native(const QString& path) { return QFile::encodeName(path); }

void writeAllAndSync(int fd, std::span<const uint8_t> bytes, const QString& path) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot write file", path, errno);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) fail("Cannot flush file", path, errno);
}

// The new name itself must survive a crash too.
void syncFolder(const QString& folder) {
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool linkUnsupported(int code) { return code == EPERM || code == EOPNOTSUPP || code == ENOSYS || code == EMLINK; }

// Owns the temporary until it has a name: closes and removes it on every way out.
struct Temporary {
    int fd = -1;
    QByteArray path;  // empty for an unnamed temporary
    ~Temporary() {
        if (fd >= 0) ::close(fd);
        if (!path.isEmpty()) ::unlink(path.constData());
    }
};

enum class Claim { done, taken, unsupported };

// Gives the unnamed temporary `name`; linkat never replaces an existing name.
Claim claimUnnamed(const Temporary& temp, const QString& name) {
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(temp.fd);
    if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, native(name).constData(), AT_SYMLINK_FOLLOW) == 0)
        return Claim::done;
    if (errno == EEXIST) return Claim::taken;
    if (linkUnsupported(errno) || errno == ENOENT) return Claim::unsupported;  // ENOENT: no /proc
    fail("Cannot create file", name, errno);
}

enum class Method { link, renameNoReplace, exclusiveCopy };

Claim claimNamed(Temporary& temp, const QString& name, Method& method, std::span<const uint8_t> bytes) {
    const QByteArray target = native(name);
    for (;;) {
        switch (method) {
            case Method::link:
                if (::link(temp.path.constData(), target.constData()) == 0) return Claim::done;
                if (errno == EEXIST) return Claim::taken;
                if (!linkUnsupported(errno)) fail("Cannot create file", name, errno);
                method = Method::renameNoReplace;
                break;
            case Method::renameNoReplace:
                if (::renameat2(AT_FDCWD, temp.path.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
                    temp.path.clear();  // it is the output now
                    return Claim::done;
                }
                if (errno == EEXIST) return Claim::taken;
                if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) fail("Cannot create file", name, errno);
                method = Method::exclusiveCopy;
                break;
            case Method::exclusiveCopy: {
                // A file system without hard links or no-replace renames: create the name exclusively
                // and fill it; a failure removes what we created.
                const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd < 0) {
                    if (errno == EEXIST) return Claim::taken;
                    fail("Cannot create file", name, errno);
                }
                try {
                    writeAllAndSync(fd, bytes, name);
                } catch (...) {
                    ::close(fd);
                    ::unlink(target.constData());
                    throw;
                }
                ::close(fd);
                return Claim::done;
            }
        }
    }
}

#endif

}  // namespace

namespace detail {

#ifdef _WIN32

bool existsAt(const QString& path) {
    if (GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
    fail("Cannot check existence of file", path, code);
}

QString writeNewFile(const std::function<QString(int)>& candidate, std::span<const uint8_t> bytes,
                     const NewFileOptions& options) {
    const QString first = candidate(1);
    const QString tempPath = temporaryName(folderOf(first));
    const std::wstring temp = wide(tempPath);
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail("Cannot create file", tempPath, GetLastError());
    struct Cleanup {
        HANDLE h;
        const std::wstring& path;
        bool keep = false;
        ~Cleanup() {
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
            if (!keep) DeleteFileW(path.c_str());
        }
    } cleanup{h, temp};
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr))
            fail("Cannot write file", tempPath, GetLastError());
        done += written;
    }
    if (!FlushFileBuffers(h)) fail("Cannot flush file", tempPath, GetLastError());
    CloseHandle(h);
    cleanup.h = INVALID_HANDLE_VALUE;
    for (int n = 1;; ++n) {
        const QString name = candidate(n);
        if (existsAt(name)) continue;
        if (options.beforeClaim) options.beforeClaim(name);
        // Without MOVEFILE_REPLACE_EXISTING the move fails when the name exists.
        if (MoveFileExW(temp.c_str(), wide(name).c_str(), MOVEFILE_WRITE_THROUGH)) {
            cleanup.keep = true;
            return name;
        }
        const DWORD code = GetLastError();
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) continue;
        fail("Cannot create file", name, code);
    }
}

#else

bool existsAt(const QString& path) {
    struct stat st;
    if (::lstat(native(path).constData(), &st) == 0) return true;
    if (errno == ENOENT) return false;
    fail("Cannot check existence of file", path, errno);
}

QString writeNewFile(const std::function<QString(int)>& candidate, std::span<const uint8_t> bytes,
                     const NewFileOptions& options) {
    const QString folder = folderOf(candidate(1));

    if (options.allowUnnamedTemporary) {
        Temporary temp;
        temp.fd = ::open(native(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (temp.fd >= 0) {
            writeAllAndSync(temp.fd, bytes, candidate(1));
            for (int n = 1;; ++n) {
                const QString name = candidate(n);
                if (existsAt(name)) continue;
                if (options.beforeClaim) options.beforeClaim(name);
                const Claim claim = claimUnnamed(temp, name);
                if (claim == Claim::taken) continue;
                if (claim == Claim::unsupported) break;
                syncFolder(folder);
                return name;
            }
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS) {
            fail("Cannot create file in", folder, errno);
        }
    }

    Temporary temp;
    QString tempPath;
    for (int attempt = 0; temp.fd < 0; ++attempt) {
        tempPath = temporaryName(folder);
        temp.fd = ::open(native(tempPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (temp.fd < 0 && (errno != EEXIST || attempt > 100)) fail("Cannot create file", tempPath, errno);
    }
    temp.path = native(tempPath);
    writeAllAndSync(temp.fd, bytes, tempPath);
    ::close(temp.fd);
    temp.fd = -1;
    Method method = Method::link;
    for (int n = 1;; ++n) {
        const QString name = candidate(n);
        if (existsAt(name)) continue;
        if (options.beforeClaim) options.beforeClaim(name);
        if (claimNamed(temp, name, method, bytes) == Claim::taken) continue;
        syncFolder(folder);
        return name;  // the temporary's own name goes with `temp`
    }
}

#endif

}  // namespace detail

}  // namespace pelloran
