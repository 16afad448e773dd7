// Pelloran: converts images to and from WebP on this computer.
#include "frame/app/bootstrap.h"
#include "product/ui/home.h"

int main(int argc, char** argv) {
    return orvane::OrvaneBootstrap::exec(argc, argv,
                                         [](orvane::ProviderScope& scope) { return new pelloran::PelloranHome(scope); });
}
