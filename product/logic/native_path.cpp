#include "product/logic/native_path.h"

#include <QFile>

#include <string>
#include <system_error>

namespace pelloran {

namespace fs = std::filesystem;

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// True when the unit at `i` is a surrogate without its partner.
bool loneAt(const QString& text, qsizetype i) {
    const char16_t u = text[i].unicode();
    if (isHigh(u)) return !(i + 1 < text.size() && isLow(text[i + 1].unicode()));
    if (isLow(u)) return !(i > 0 && isHigh(text[i - 1].unicode()));
    return false;
}

#ifndef _WIN32
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The length of the valid UTF-8 sequence at `i` and its code point; 0 when the byte there does
// not start one (overlong forms and encoded surrogates are not valid).
int utf8Sequence(const std::string& s, size_t i, char32_t& c) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int length = b < 0x80                 ? 1
                       : b >= 0xC2 && b <= 0xDF ? 2
                       : b >= 0xE0 && b <= 0xEF ? 3
                       : b >= 0xF0 && b <= 0xF4 ? 4
                                                : 0;
    if (length == 0 || i + size_t(length) > s.size()) return 0;
    c = length == 1 ? b : b & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(s[i + size_t(k)]);
        if ((next & 0xC0) != 0x80) return 0;
        c = c << 6 | (next & 0x3F);
    }
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}
#endif

}  // namespace

#ifdef _WIN32

fs::path toNativePath(const QString& path) { return fs::path(path.toStdWString()); }

QString fromNativePath(const fs::path& path) { return QString::fromStdWString(path.native()); }

QString recoverNativePath(const QString& path) { return path; }

#else

fs::path toNativePath(const QString& path) {
    std::string out;
    out.reserve(size_t(path.size()));
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t u = path[i].unicode();
        if (isHigh(u) && i + 1 < path.size() && isLow(path[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(u, path[i + 1].unicode()));
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF && loneAt(path, i)) {
            out += char(u - 0xDC00);  // an escaped byte
        } else if (isHigh(u) || isLow(u)) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, u);
        }
    }
    return fs::path(std::move(out));
}

QString fromNativePath(const fs::path& path) {
    const std::string& s = path.native();
    QString out;
    out.reserve(qsizetype(s.size()));
    for (size_t i = 0; i < s.size();) {
        char32_t c = 0;
        const int length = utf8Sequence(s, i, c);
        if (length == 0) {
            out += QChar(char16_t(0xDC00 + static_cast<unsigned char>(s[i])));
            ++i;
            continue;
        }
        if (QChar::requiresSurrogates(c)) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(char16_t(c));
        }
        i += size_t(length);
    }
    return out;
}

QString recoverNativePath(const QString& path) {
    if (!path.contains(QChar(kReplacement))) return path;
    std::error_code error;
    if (fs::exists(fs::symlink_status(toNativePath(path), error))) return path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return path;
    const QString folder = slash == 0 ? QStringLiteral("/") : recoverNativePath(path.left(slash));
    const QString name = path.mid(slash + 1);
    std::optional<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(toNativePath(folder), error)) {
        if (QFile::decodeName(QByteArray::fromStdString(entry.path().filename().native())) != name) continue;
        if (found) return path;  // two names read the same: no way to tell which was meant
        found = entry.path();
    }
    return found ? fromNativePath(*found) : path;
}

#endif

QString displayPath(const QString& path) {
    QString out = path;
    for (qsizetype i = 0; i < out.size(); ++i)
        if (loneAt(path, i)) out[i] = QChar(kReplacement);
    return out;
}

bool isPlainText(const QString& path) {
    for (qsizetype i = 0; i < path.size(); ++i)
        if (loneAt(path, i)) return false;
    return true;
}

QString pathFromUrl(const QUrl& url) {
    if (!url.isLocalFile()) return {};
#ifdef _WIN32
    return url.toLocalFile();
#else
    const QString local = url.toLocalFile();
    if (!url.host().isEmpty()) return local;
    // The path's percent-encoded form still holds the bytes that are not UTF-8.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return fromNativePath(fs::path(bytes.toStdString()));
#endif
}

QStringList recoverNativePaths(const QStringList& paths) {
    QStringList out;
    out.reserve(paths.size());
    for (const QString& p : paths) out << recoverNativePath(p);
    return out;
}

}  // namespace pelloran
