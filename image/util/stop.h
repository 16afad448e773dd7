// Stopping a decode or an encode from another thread. The caller installs a std::stop_token
// for the current thread with a StopScope; the codecs call pollStop() between rows or stages,
// which throws Cancelled once a stop has been requested. Cancelled is not an ImageException:
// a stopped file is neither damaged nor failed, and guardDecode passes it on unchanged.
//
// A codec that hands work to threads of its own passes currentStopToken() on and installs it
// there with a StopScope of its own.
#pragma once

#include <exception>
#include <stop_token>

namespace img {

class Cancelled final : public std::exception {
public:
    const char* what() const noexcept override { return "Cancelled"; }
};

namespace stop_detail {
inline thread_local const std::stop_token* current = nullptr;
}  // namespace stop_detail

// Makes `token` the current thread's stop token until the scope ends (scopes nest).
class StopScope {
public:
    explicit StopScope(std::stop_token token) : token_(std::move(token)), previous_(stop_detail::current) {
        stop_detail::current = &token_;
    }
    ~StopScope() { stop_detail::current = previous_; }
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

private:
    std::stop_token token_;
    const std::stop_token* previous_;
};

inline bool stopRequested() {
    const std::stop_token* t = stop_detail::current;
    return t != nullptr && t->stop_requested();
}

// Throws Cancelled when a stop was requested. Cheap enough for every row; too costly per pixel.
inline void pollStop() {
    if (stopRequested()) throw Cancelled();
}

inline std::stop_token currentStopToken() {
    return stop_detail::current != nullptr ? *stop_detail::current : std::stop_token();
}

}  // namespace img
