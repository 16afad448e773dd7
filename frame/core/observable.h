// A value derived from other registry entries, recomputed when they change. Observers connect to
// `changed` and read `value()`.
#pragma once

#include <QObject>

#include <functional>
#include <utility>

namespace orvane {

class Observable : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed();
};

template <class T>
class DerivedValue final : public Observable {
public:
    explicit DerivedValue(std::function<T()> compute) : compute_(std::move(compute)), value_(compute_()) {}

    const T& value() const { return value_; }
    void recompute() {
        value_ = compute_();
        emit changed();
    }

private:
    std::function<T()> compute_;
    T value_;
};

}  // namespace orvane
