// One window per user and data folder. A start first looks for the running window and hands it
// the paths it was given; only when none runs does it open the window itself. So two processes
// never share one settings file, and "Open with" on ten files fills one list.
//
// The running window listens on a local server that admits its own user alone
// (instanceServerName). The exchange, all integers little-endian:
//   window -> start   "PLRN", u32 version, u64 process id      (the start may then lift the
//                                                               window to the front)
//   start  -> window  "OPEN", u32 count, count x (u32 size, native path bytes)
//   window -> start   "DONE"                                     (the paths are taken)
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace orvane {

class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Start {
        handedOver,  // the running window took the paths: this process is done
        unanswered,  // a window runs but did not take them in time
        first,       // none runs: this process opens the window (and holds the claim until listen())
    };

    SingleInstance(const QString& productId, const QString& dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands `nativePaths` (commandLinePaths) to the running window, or claims the name. Needs no
    // application object, so that a start that only hands over never builds the toolkit. Two
    // starts at the same moment settle under a lock file in the data folder: one opens the window,
    // the other hands over to it. A server left by a crashed window answers nobody and counts as none.
    Start start(const QList<QByteArray>& nativePaths);

    // After start() returned `first`, with the application object built: removes what a crashed
    // window left under the name, listens, and releases the claim. False when listening failed (the
    // window then runs alone); errorString() tells why.
    bool listen();
    QString errorString() const { return error_; }
    QString serverName() const { return name_; }

signals:
    // A later start's paths in native form, as it sent them and in its order; empty when it only
    // asked for the window.
    void pathsReceived(const QList<QByteArray>& nativePaths);

private:
    enum class Reach { none, handedOver, unanswered };
    Reach handOver(const QList<QByteArray>& nativePaths) const;
    void accept();

    QString folder_;
    QString name_;
    QString error_;
    std::unique_ptr<QLockFile> claim_;
    QLocalServer* server_ = nullptr;
};

}  // namespace orvane
