#include "frame/app/single_instance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <QtEndian>

#include <functional>
#include <utility>

#include "frame/platform/data_folder.h"
#include "frame/platform/instance_channel.h"
#include "frame/platform/native/instance.h"

namespace orvane {

namespace {

constexpr char kGreetingTag[] = "PLRN";
constexpr char kRequestTag[] = "OPEN";
constexpr char kDoneTag[] = "DONE";
constexpr quint32 kVersion = 1;
constexpr qsizetype kGreetingSize = 4 + 4 + 8;

constexpr int kConnectMs = 2000;
// The running window may itself be starting: it answers once its event loop turns.
constexpr int kAnswerMs = 10000;
constexpr int kClaimWaitMs = 10000;
// A start that has not finished its message by then is cut off.
constexpr int kIncomingMs = 15000;

// A path names at most 32767 UTF-16 units on Windows and 4096 bytes elsewhere; a command line
// holds a few megabytes at most.
constexpr quint32 kMaxPathBytes = 65536;
constexpr quint32 kMaxPaths = 1000000;
constexpr qsizetype kMaxRequestBytes = 64 * 1024 * 1024;

void appendU32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

quint32 readU32(const QByteArray& in, qsizetype at) { return qFromLittleEndian<quint32>(in.constData() + at); }

QByteArray greeting() {
    QByteArray out(kGreetingTag, 4);
    appendU32(out, kVersion);
    char pid[8];
    qToLittleEndian(quint64(QCoreApplication::applicationPid()), pid);
    out.append(pid, 8);
    return out;
}

QByteArray request(const QList<QByteArray>& paths) {
    QByteArray out(kRequestTag, 4);
    appendU32(out, quint32(paths.size()));
    for (const QByteArray& p : paths) {
        appendU32(out, quint32(p.size()));
        out.append(p);
    }
    return out;
}

// Reads exactly `size` bytes, or fewer when the deadline passes or the peer goes away.
QByteArray readExactly(QLocalSocket& socket, qsizetype size, const QDeadlineTimer& deadline) {
    QByteArray in;
    while (in.size() < size) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime()))) break;
        in.append(socket.read(size - in.size()));
    }
    return in;
}

// One later start talking to the running window: its message is read as it arrives, bounded at
// every step, and the connection is cut at the first thing out of place.
class IncomingStart final : public QObject {
public:
    using Received = std::function<void(const QList<QByteArray>&)>;

    IncomingStart(QLocalSocket* socket, Received received)
        : QObject(socket), socket_(socket), received_(std::move(received)) {
        connect(socket_, &QLocalSocket::readyRead, this, &IncomingStart::read);
        connect(socket_, &QLocalSocket::disconnected, socket_, &QObject::deleteLater);
        QTimer::singleShot(kIncomingMs, this, [this] { socket_->abort(); });
        socket_->write(greeting());
        read();  // the message may have come with the connection
    }

private:
    enum class Parse { more, bad, done };

    void read() {
        if (finished_) return;
        buffer_.append(socket_->readAll());
        switch (buffer_.size() > kMaxRequestBytes ? Parse::bad : parse()) {
            case Parse::more: return;
            case Parse::bad:
                finished_ = true;
                socket_->abort();
                return;
            case Parse::done: break;
        }
        finished_ = true;
        socket_->write(kDoneTag, 4);
        socket_->disconnectFromServer();  // once DONE is written
        received_(std::exchange(native_, {}));
    }

    Parse parse() {
        if (count_ < 0) {
            if (buffer_.size() < 8) return Parse::more;
            if (!buffer_.startsWith(kRequestTag)) return Parse::bad;
            const quint32 count = readU32(buffer_, 4);
            if (count > kMaxPaths) return Parse::bad;
            count_ = qsizetype(count);
            pos_ = 8;
        }
        while (native_.size() < count_) {
            if (buffer_.size() - pos_ < 4) return Parse::more;
            const quint32 size = readU32(buffer_, pos_);
            if (size > kMaxPathBytes) return Parse::bad;
            if (buffer_.size() - pos_ - 4 < qsizetype(size)) return Parse::more;
            native_ << buffer_.mid(pos_ + 4, size);
            pos_ += 4 + qsizetype(size);
        }
        // The start waits for DONE before it writes anything else.
        return pos_ == buffer_.size() ? Parse::done : Parse::bad;
    }

    QLocalSocket* socket_;
    Received received_;
    QByteArray buffer_;
    qsizetype count_ = -1;
    qsizetype pos_ = 0;
    QList<QByteArray> native_;
    bool finished_ = false;
};

}  // namespace

SingleInstance::SingleInstance(const QString& productId, const QString& dataFolder, QObject* parent)
    : QObject(parent), folder_(dataFolder), name_(instanceServerName(productId, dataFolder)) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Reach SingleInstance::handOver(const QList<QByteArray>& nativePaths) const {
    QLocalSocket socket;
    socket.connectToServer(name_);
    // Refused at once when nobody listens, also on a socket a crashed window left behind.
    if (!socket.waitForConnected(kConnectMs)) return Reach::none;
    const QDeadlineTimer deadline(kAnswerMs);
    const QByteArray hello = readExactly(socket, kGreetingSize, deadline);
    if (hello.size() != kGreetingSize || !hello.startsWith(kGreetingTag) || readU32(hello, 4) != kVersion)
        return Reach::unanswered;
    native::allowForegroundHandOver(qint64(qFromLittleEndian<quint64>(hello.constData() + 8)));
    socket.write(request(nativePaths));
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return Reach::unanswered;
    if (readExactly(socket, 4, deadline) != QByteArray(kDoneTag, 4)) return Reach::unanswered;
    return Reach::handedOver;
}

SingleInstance::Start SingleInstance::start(const QList<QByteArray>& nativePaths) {
    auto settle = [](Reach r) { return r == Reach::handedOver ? Start::handedOver : Start::unanswered; };
    if (const Reach r = handOver(nativePaths); r != Reach::none) return settle(r);
    // Nobody answered: claim the name, unless another start claimed it first and is opening the
    // window right now; then hand over to that one once it listens.
    QDir().mkpath(folder_);
    claim_ = std::make_unique<QLockFile>(joinPath(folder_, QStringLiteral("instance.lock")));
    if (!claim_->tryLock(kClaimWaitMs)) claim_.reset();  // no lock to be had: go on alone
    if (const Reach r = handOver(nativePaths); r != Reach::none) {
        claim_.reset();
        return settle(r);
    }
    return Start::first;
}

bool SingleInstance::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Under the claim, a socket file that nobody answered on is a crashed window's.
    QLocalServer::removeServer(name_);
    const bool listening = server_->listen(name_);
    if (listening)
        connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    else
        error_ = server_->errorString();
    claim_.reset();
    return listening;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection())
        new IncomingStart(socket, [this](const QList<QByteArray>& paths) { emit pathsReceived(paths); });
}

}  // namespace orvane
