#include "product/core/convert_types.h"

#include <array>
#include <utility>

namespace pelloran {

namespace {

constexpr std::array<std::pair<ConvertReason, std::string_view>, 10> kReasonNames{{
    {ConvertReason::missing, "missing"},
    {ConvertReason::unsupported, "unsupported"},
    {ConvertReason::tooLarge, "tooLarge"},
    {ConvertReason::damaged, "damaged"},
    {ConvertReason::noPermission, "noPermission"},
    {ConvertReason::diskFull, "diskFull"},
    {ConvertReason::nameTooLong, "nameTooLong"},
    {ConvertReason::cancelled, "cancelled"},
    {ConvertReason::larger, "larger"},
    {ConvertReason::other, "other"},
}};

}  // namespace

std::string_view toName(ConvertReason reason) {
    for (const auto& [r, name] : kReasonNames)
        if (r == reason) return name;
    return "other";
}

std::optional<ConvertReason> convertReasonFromName(std::string_view name) {
    for (const auto& [r, n] : kReasonNames)
        if (n == name) return r;
    return std::nullopt;
}

}  // namespace pelloran
