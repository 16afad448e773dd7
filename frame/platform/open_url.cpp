#include "frame/platform/open_url.h"

#include <QPromise>

#ifdef _WIN32
#include "frame/platform/native/shell.h"
#else
#include <QDesktopServices>
#include <QUrl>
#endif

namespace orvane {
namespace {

#ifdef _WIN32
void openNow(const QString& url) {
    try {
        native::shellOpen(url.toStdString());
    } catch (const native::ShellError& e) {
        throw OpenUrlError(e.what());
    }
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
