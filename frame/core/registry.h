// The registry of shared objects and state owners. Each entry is declared once for the whole
// program as a `Provider<T>` constant; inside a `ProviderScope` its value is created the first
// time it is read and lives as long as the scope. A scope can be given overrides that supply an
// entry's value from outside in place of the entry's own creation rule.
//
// State owners are QObjects that hold one immutable record, replace it whole and emit `changed`;
// observing an entry means connecting to its owner's signal. Derived entries read the entries
// they depend on in their creation rule and connect to them there.
//
// Everything here runs on the interface thread; there is no locking.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane {

// Reading an entry that must be supplied from outside, in a scope that did not supply it.
class NotImplementedError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class ProviderScope;

class ProviderBase {
public:
    explicit ProviderBase(const char* name) : name_(name) {}
    ProviderBase(const ProviderBase&) = delete;
    ProviderBase& operator=(const ProviderBase&) = delete;
    const char* name() const { return name_; }

private:
    const char* name_;
};

// One override: the entry and the value it takes in the scope.
struct ProviderOverride {
    const ProviderBase* provider = nullptr;
    std::shared_ptr<void> value;
};

template <class T>
class Provider : public ProviderBase {
public:
    using Create = std::function<std::shared_ptr<T>(ProviderScope&)>;

    Provider(const char* name, Create create) : ProviderBase(name), create_(std::move(create)) {}

    std::shared_ptr<T> create(ProviderScope& scope) const { return create_(scope); }
    ProviderOverride overrideWithValue(std::shared_ptr<T> value) const {
        return {this, std::const_pointer_cast<std::remove_const_t<T>>(std::move(value))};
    }

private:
    Create create_;
};

class ProviderScope {
public:
    explicit ProviderScope(std::vector<ProviderOverride> overrides = {});
    // Entries are destroyed in the reverse order of their creation, so an owner outlives the
    // owners created from it.
    ~ProviderScope();
    ProviderScope(const ProviderScope&) = delete;
    ProviderScope& operator=(const ProviderScope&) = delete;

    // The entry's value, created on first read. Throws what the creation rule throws (for
    // example NotImplementedError); a failed creation is retried on the next read.
    template <class T>
    T& read(const Provider<T>& provider) {
        return *readShared(provider);
    }
    template <class T>
    std::shared_ptr<T> readShared(const Provider<T>& provider) {
        if (auto existing = find(&provider)) return std::static_pointer_cast<T>(existing);
        enter(&provider);
        std::shared_ptr<T> value;
        try {
            value = provider.create(*this);
        } catch (...) {
            leave(&provider);
            throw;
        }
        leave(&provider);
        if (!value) throw std::logic_error(std::string(provider.name()) + " created no value");
        store(&provider, std::const_pointer_cast<std::remove_const_t<T>>(value));
        return value;
    }

    // True when the entry has a value in this scope (created or overridden).
    bool contains(const ProviderBase& provider) const { return find(&provider) != nullptr; }

private:
    std::shared_ptr<void> find(const ProviderBase* provider) const;
    void store(const ProviderBase* provider, std::shared_ptr<void> value);
    void enter(const ProviderBase* provider);  // detects an entry that reads itself
    void leave(const ProviderBase* provider);

    std::vector<std::pair<const ProviderBase*, std::shared_ptr<void>>> entries_;
    std::vector<const ProviderBase*> creating_;
};

}  // namespace orvane
