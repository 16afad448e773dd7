// Pelloran: converts images to and from WebP on this computer.
#include "frame/app/bootstrap.h"
#include "product/identity.h"
#include "product/logic/native_path.h"
#include "product/ui/home.h"

int main(int argc, char** argv) {
    pelloran::PelloranHome* home = nullptr;
    return orvane::OrvaneBootstrap::exec(
        argc, argv, pelloran::kAppSpec,
        [&home](orvane::ProviderScope& scope) { return home = new pelloran::PelloranHome(scope); },
        // Paths of the command line, or of a later start, arrive as a drop on the window would.
        [&home](const std::vector<std::filesystem::path>& paths) {
            QStringList list;
            for (const auto& p : paths) list << pelloran::fromNativePath(p);
            if (home) home->addPaths(list);
        });
}
