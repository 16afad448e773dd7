// When two paths are the same entry of the file list.
//
// Windows: the same text under the language-independent Unicode lower case, since the file
// system there ignores case. Elsewhere: the same text, or two names of one existing file (a hard
// link, a symbolic link, a case-insensitive mount); two spellings that differ only in case are
// two files there.
#pragma once

#include <QPair>
#include <QSet>
#include <QString>

namespace pelloran {

class ListedPaths {
public:
    // Adds `path` unless it names an entry already present; true when it was added.
    bool insert(const QString& path);
    bool contains(const QString& path) const;

    // The key a path is compared under by its text.
    static QString textKey(const QString& path);

private:
    QSet<QString> keys_;
#ifndef _WIN32
    using FileId = QPair<quint64, quint64>;  // device, inode
    QSet<FileId> files_;
    static bool fileId(const QString& path, FileId& id);
#endif
};

}  // namespace pelloran
