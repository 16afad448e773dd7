// The home screen in a test: real settings file in a temporary folder, a file dialog that answers
// from a list, and a batch runner the test can hold open.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QPromise>
#include <QTest>

#include <filesystem>
#include <memory>
#include <optional>

#include "frame/app/app_providers.h"
#include "frame/app/orvane_app.h"
#include "frame/app/shell.h"
#include "frame/core/core_providers.h"
#include "frame/services/json_settings_service.h"
#include "product/identity.h"
#include "product/logic/di/convert_provider.h"
#include "product/ui/home.h"
#include "product_test_support.h"

namespace home_testing {

class ScriptedPicker final : public pelloran::FilePicker {
public:
    QStringList answer;
    int calls = 0;
    QList<pelloran::FileTypeGroup> lastGroups;
    QStringList pickFiles(QWidget*, const QList<pelloran::FileTypeGroup>& groups) override {
        ++calls;
        lastGroups = groups;
        return answer;
    }
};

// A batch that ends only when the test says so.
struct HeldBatch {
    std::shared_ptr<QPromise<QList<pelloran::ConvertOutcome>>> promise;
    QStringList paths;
    pelloran::ConvertMode mode{};

    void finish(const QList<pelloran::ConvertOutcome>& outcomes) {
        promise->addResult(outcomes);
        promise->finish();
    }
};

struct Home {
    testing_support::TempDir dir;
    std::shared_ptr<orvane::JsonSettingsService> settings;
    std::shared_ptr<ScriptedPicker> picker = std::make_shared<ScriptedPicker>();
    std::shared_ptr<pelloran::ConvertController> controller;
    std::unique_ptr<orvane::ProviderScope> scope;
    std::unique_ptr<orvane::OrvaneApp> app;
    pelloran::PelloranHome* home = nullptr;
    std::optional<HeldBatch> held;

    // `runner`: empty for the real batch; `holdBatches` makes every batch wait for finish();
    // `jobs` above 0 gives the real batch that many workers.
    explicit Home(const std::string& settingsJson = R"({"locale": "en", "themeMode": "light"})",
                  pelloran::ConvertController::BatchRunner runner = {}, bool holdBatches = false, int jobs = 0) {
        const auto folder = dir.path() / "settings";
        std::filesystem::create_directories(folder);
        testing_support::writeFile(folder / "settings.json",
                                   std::vector<uint8_t>(settingsJson.begin(), settingsJson.end()));
        settings = std::make_shared<orvane::JsonSettingsService>(product_testing::qpath(folder));
        if (holdBatches) {
            runner = [this](const QStringList& paths, pelloran::ConvertMode mode, pelloran::OutputFormat, int) {
                held = HeldBatch{std::make_shared<QPromise<QList<pelloran::ConvertOutcome>>>(), paths, mode};
                held->promise->start();
                return held->promise->future();
            };
        }
        controller = runner || jobs < 1
                         ? std::make_shared<pelloran::ConvertController>(settings, runner)
                         : std::make_shared<pelloran::ConvertController>(settings, pelloran::Codec::standard(),
                                                                         pelloran::core::EngineOptions{.jobs = jobs});
        std::vector<orvane::ProviderOverride> overrides;
        overrides.push_back(
            orvane::appSpecProvider.overrideWithValue(std::make_shared<const orvane::AppSpec>(pelloran::kAppSpec)));
        overrides.push_back(orvane::settingsServiceProvider.overrideWithValue(settings));
        overrides.push_back(pelloran::convertProvider.overrideWithValue(controller));
        scope = std::make_unique<orvane::ProviderScope>(std::move(overrides));
        home = new pelloran::PelloranHome(*scope, picker);
        app = std::make_unique<orvane::OrvaneApp>(*scope, home);
        app->resize(1100, 760);
        app->show();
    }
    ~Home() {
        app.reset();
        settings->waitForPendingWrites();
    }

    template <class T>
    T* find(const char* name) const {
        T* w = app->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    const pelloran::ConvertState& state() const { return controller->state(); }
    // The transient message on screen, empty when there is none.
    QString message() const {
        auto* m = home->shell()->findChild<QLabel*>(QStringLiteral("message"));
        return m ? m->text() : QString();
    }
    // The settings file as a fresh start would read it.
    std::unique_ptr<orvane::JsonSettingsService> reread() {
        settings->waitForPendingWrites();
        return std::make_unique<orvane::JsonSettingsService>(product_testing::qpath(dir.path() / "settings"));
    }
    void waitIdle(int ms = 20000) {
        EXPECT_TRUE(QTest::qWaitFor([this] { return state().phase == pelloran::ConvertPhase::idle; }, ms));
        QCoreApplication::processEvents();
    }
};

inline pelloran::ConvertOutcome converted(const QString& path, qint64 in = 1000, qint64 out = 750) {
    pelloran::ConvertOutcome o;
    o.inputPath = path;
    o.ok = true;
    o.outputPath = path + QStringLiteral(".webp");
    o.inputBytes = in;
    o.outputBytes = out;
    return o;
}

inline pelloran::ConvertOutcome failed(const QString& path, const QString& error) {
    pelloran::ConvertOutcome o;
    o.inputPath = path;
    o.error = error;
    return o;
}

}  // namespace home_testing
