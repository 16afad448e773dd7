// Who this program is: handed to the frame at start-up, which serves it through appSpecProvider.
#pragma once

#include "frame/core/app_identity.h"

namespace pelloran {

inline const orvane::AppSpec kAppSpec{
    QStringLiteral("pelloran"),
    QStringLiteral("Pelloran"),
    QStringLiteral("0.1.0"),
    QStringLiteral("Orvane"),
    QStringLiteral("https://orvane.app"),
    {1100, 760},
    {680, 480},
};

}  // namespace pelloran
