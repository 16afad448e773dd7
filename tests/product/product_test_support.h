// Helpers shared by the conversion tests of the Qt layer: the fake codec (support/fake_codec.h),
// paths as QString and a way to wait for futures while the event loop runs.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QString>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "product/logic/conversion/convert_ops.h"
#include "support/fake_codec.h"
#include "support/test_support.h"

namespace product_testing {

// Waits for `future`, letting queued signals and watchers run meanwhile.
template <class T>
void waitFor(const QFuture<T>& future, int timeoutMs = 20000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(future.isFinished()) << "timed out";
}

inline QString qpath(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

}  // namespace product_testing
