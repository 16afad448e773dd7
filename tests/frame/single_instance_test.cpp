// One window per user and data folder, inside one process: the running side listens on the
// interface thread, a later start talks to it from a worker thread. Two real processes are
// tested with the program itself (product_tests, command_line_test).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <filesystem>
#include <thread>

#include "frame/app/single_instance.h"
#include "frame/platform/instance_channel.h"
#include "frame/platform/native/text.h"
#include "product/identity.h"

namespace {

using orvane::SingleInstance;

QByteArray native(const QString& path) {
#ifdef _WIN32
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

// A later start, on a plain thread of its own as in a process without an application object,
// so that it cannot block the running side's event loop.
SingleInstance::Start startElsewhere(const QString& folder, const QList<QByteArray>& paths) {
    std::atomic<bool> done = false;
    SingleInstance::Start result = SingleInstance::Start::unanswered;
    std::thread start([&] {
        result = SingleInstance(pelloran::kAppSpec.id, folder).start(paths);
        done = true;
    });
    QDeadlineTimer deadline(30000);
    while (!done && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    start.join();
    return result;
}

QByteArray u32(quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

TEST(SingleInstance, LaterStartsHandTheirPathsToTheRunningWindow) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("pelloran");
    SingleInstance running(pelloran::kAppSpec.id, folder);
    ASSERT_EQ(running.start({}), SingleInstance::Start::first);
    ASSERT_TRUE(running.listen()) << running.errorString().toStdString();
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("instance.lock")));  // the claim is released
    QSignalSpy received(&running, &SingleInstance::pathsReceived);

    // Order kept and every byte as it was: names beyond ASCII and, where names are bytes, one
    // that is not UTF-8.
    const QString root = QDir::rootPath();
    QList<QByteArray> paths{native(root + "z/b.png"), native(root + QString::fromUtf8("Fotos/Übersicht 日本.png"))};
#ifndef _WIN32
    paths << QByteArray("/z/caf\xe9 latin-1.png");
#endif
    EXPECT_EQ(startElsewhere(folder, paths), SingleInstance::Start::handedOver);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0][0].value<QList<QByteArray>>(), paths);

    // A start without paths only asks for the window.
    EXPECT_EQ(startElsewhere(folder, {}), SingleInstance::Start::handedOver);
    ASSERT_EQ(received.size(), 2);
    EXPECT_TRUE(received[1][0].value<QList<QByteArray>>().isEmpty());

    // On arrival a path loses its "." and ".." parts, not its bytes.
    EXPECT_EQ(orvane::pathFromNative(native(root + "z/./x/../caf\xc3\xa9.png")),
              orvane::native::pathFromUtf8(root.toStdString() + "z/caf\xc3\xa9.png").make_preferred());

    // Another data folder is another window: its start finds nobody.
    QTemporaryDir other;
    EXPECT_NE(orvane::instanceServerName(pelloran::kAppSpec.id, other.filePath("pelloran")), running.serverName());
    EXPECT_EQ(SingleInstance(pelloran::kAppSpec.id, other.filePath("pelloran")).start({}),
              SingleInstance::Start::first);
}

TEST(SingleInstance, MalformedMessagesAreCutOffAndTheWindowListensOn) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("pelloran");
    SingleInstance running(pelloran::kAppSpec.id, folder);
    ASSERT_EQ(running.start({}), SingleInstance::Start::first);
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::pathsReceived);

    const struct {
        const char* name;
        QByteArray message;
    } cases[] = {
        {"another protocol", QByteArray("GET / HTTP/1.1\r\n\r\n")},
        {"a count beyond any command line", "OPEN" + u32(0x7fffffff)},
        {"a path longer than any file system takes", "OPEN" + u32(1) + u32(1u << 30) + "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QLocalSocket socket;
        socket.connectToServer(running.serverName());
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(c.message);
        socket.flush();
        EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 5000));
        EXPECT_FALSE(socket.readAll().contains("DONE"));
    }
    EXPECT_EQ(received.size(), 0);
    EXPECT_EQ(startElsewhere(folder, {native(QDir::rootPath() + "a.png")}), SingleInstance::Start::handedOver);
    EXPECT_EQ(received.size(), 1);
}

}  // namespace
