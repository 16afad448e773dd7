// Opening an address in the user's default handler (browser, mail client).
#pragma once

#include <QFuture>
#include <QString>

#include <stdexcept>

namespace orvane {

class OpenUrlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Finishes when the operating system accepted the request; fails with OpenUrlError otherwise.
// Windows: ShellExecuteW "open" (message "ShellExecuteW failed for \"<url>\" (code <n>)").
// Elsewhere: the desktop's URL handler through QDesktopServices.
QFuture<void> openUrl(const QString& url);

}  // namespace orvane
