#include "product/logic/conversion/new_file.h"

#include "product/logic/native_path.h"

namespace pelloran::detail {

bool existsAt(const QString& path) { return core::existsAt(toNativePath(path)); }

QString writeNewFile(const std::function<QString(int)>& candidate, std::span<const uint8_t> bytes,
                     const NewFileOptions& options) {
    core::NewFileOptions o;
    o.allowUnnamedTemporary = options.allowUnnamedTemporary;
    if (options.beforeClaim)
        o.beforeClaim = [&](const std::filesystem::path& name) { options.beforeClaim(fromNativePath(name)); };
    return fromNativePath(core::writeNewFile([&](int n) { return toNativePath(candidate(n)); }, bytes, std::move(o)));
}

}  // namespace pelloran::detail
