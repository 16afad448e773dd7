#include "frame/core/registry.h"

#include <algorithm>

namespace orvane {

ProviderScope::ProviderScope(std::vector<ProviderOverride> overrides) {
    for (auto& o : overrides) {
        if (!o.provider || !o.value) throw std::invalid_argument("Empty provider override");
        // A later override of the same entry wins, as the list is read in order.
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == o.provider; });
        if (it != entries_.end())
            it->second = std::move(o.value);
        else
            entries_.emplace_back(o.provider, std::move(o.value));
    }
}

ProviderScope::~ProviderScope() {
    while (!entries_.empty()) entries_.pop_back();
}

std::shared_ptr<void> ProviderScope::find(const ProviderBase* provider) const {
    for (const auto& [key, value] : entries_)
        if (key == provider) return value;
    return nullptr;
}

void ProviderScope::store(const ProviderBase* provider, std::shared_ptr<void> value) {
    entries_.emplace_back(provider, std::move(value));
}

void ProviderScope::enter(const ProviderBase* provider) {
    if (std::find(creating_.begin(), creating_.end(), provider) != creating_.end())
        throw std::logic_error(std::string(provider->name()) + " depends on itself");
    creating_.push_back(provider);
}

void ProviderScope::leave(const ProviderBase* provider) {
    auto it = std::find(creating_.begin(), creating_.end(), provider);
    if (it != creating_.end()) creating_.erase(it);
}

}  // namespace orvane
