// Pelloran: converts images to and from WebP on this computer.
#include "frame/app/bootstrap.h"
#include "frame/app/shell.h"
#include "frame/ui/widgets/widgets.h"
#include "product/l10n/app_strings.h"

namespace {

// Until the control panel and results view land: the shell around the idle message.
QWidget* buildHome(orvane::ProviderScope& scope) {
    auto& strings = scope.read(pelloran::appStringsProvider);
    auto* idle = new orvane::OrvaneEmptyState(orvane::MaterialIcon::image, strings.value()->idleTitle,
                                              strings.value()->idleSubtitle);
    QObject::connect(&strings, &pelloran::AppStringsSource::changed, idle,
                     [idle, &strings] { idle->setTexts(strings.value()->idleTitle, strings.value()->idleSubtitle); });
    return new orvane::OrvaneShell(scope, idle);
}

}  // namespace

int main(int argc, char** argv) { return orvane::OrvaneBootstrap::exec(argc, argv, buildHome); }
