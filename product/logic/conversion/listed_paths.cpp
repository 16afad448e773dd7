#include "product/logic/conversion/listed_paths.h"

#ifndef _WIN32
#include <sys/stat.h>

#include <QFile>
#endif

namespace pelloran {

#ifdef _WIN32

QString ListedPaths::textKey(const QString& path) { return path.toLower(); }

bool ListedPaths::contains(const QString& path) const { return keys_.contains(textKey(path)); }

bool ListedPaths::insert(const QString& path) {
    const QString key = textKey(path);
    if (keys_.contains(key)) return false;
    keys_.insert(key);
    return true;
}

#else

QString ListedPaths::textKey(const QString& path) { return path; }

bool ListedPaths::fileId(const QString& path, FileId& id) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    id = {quint64(st.st_dev), quint64(st.st_ino)};
    return true;
}

bool ListedPaths::contains(const QString& path) const {
    if (keys_.contains(path)) return true;
    FileId id;
    return fileId(path, id) && files_.contains(id);
}

bool ListedPaths::insert(const QString& path) {
    if (keys_.contains(path)) return false;
    FileId id;
    const bool exists = fileId(path, id);
    if (exists && files_.contains(id)) return false;
    keys_.insert(path);
    if (exists) files_.insert(id);
    return true;
}

#endif

}  // namespace pelloran
