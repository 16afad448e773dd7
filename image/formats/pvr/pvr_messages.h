// The texts of the PVR decoder's exceptions (tests and callers match them).
#pragma once

namespace img::pvrmsg {
inline constexpr const char* kTruncated = "Truncated PVR data";
}  // namespace img::pvrmsg
