#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "frame/core/core_providers.h"
#include "frame/core/startup.h"
#include "frame/platform/data_folder.h"
#include "frame/services/json_settings_service.h"
#include "product/identity.h"

namespace {

using namespace orvane;

template <class T>
std::string notImplementedMessage(const Provider<T>& provider) {
    ProviderScope scope;
    try {
        scope.read(provider);
    } catch (const NotImplementedError& e) {
        return e.what();
    }
    return "no error";
}

TEST(RegistryTest, StartUpEntriesMustBeOverridden) {
    EXPECT_EQ(notImplementedMessage(appSpecProvider), "appSpecProvider must be overridden by OrvaneBootstrap.run");
    EXPECT_EQ(notImplementedMessage(settingsServiceProvider),
              "settingsServiceProvider must be overridden by OrvaneBootstrap.run");
}

struct Counter {
    Counter(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    Counter(const Counter&) = delete;
    ~Counter() { log->push_back("destroy " + name); }
    std::vector<std::string>* log;
    std::string name;
};

std::vector<std::string> gLog;
const Provider<Counter> firstProvider{"first", [](ProviderScope&) {
                                          gLog.push_back("create first");
                                          return std::make_shared<Counter>(&gLog, "first");
                                      }};
const Provider<Counter> secondProvider{"second", [](ProviderScope& scope) {
                                           scope.read(firstProvider);
                                           gLog.push_back("create second");
                                           return std::make_shared<Counter>(&gLog, "second");
                                       }};
extern const Provider<int> loopProvider;
const Provider<int> loopProvider{"loop",
                                 [](ProviderScope& scope) { return std::make_shared<int>(scope.read(loopProvider)); }};

TEST(RegistryTest, EntriesAreCreatedOnceOnFirstReadAndDestroyedInReverse) {
    gLog.clear();
    {
        ProviderScope scope;
        EXPECT_FALSE(scope.contains(secondProvider));
        Counter* a = &scope.read(secondProvider);
        Counter* b = &scope.read(secondProvider);
        EXPECT_EQ(a, b);
        EXPECT_TRUE(scope.contains(firstProvider));
    }
    EXPECT_EQ(gLog, (std::vector<std::string>{"create first", "create second", "destroy second", "destroy first"}));
}

TEST(RegistryTest, OverrideReplacesTheCreationRule) {
    gLog.clear();
    auto outside = std::make_shared<Counter>(&gLog, "outside");
    ProviderScope scope({firstProvider.overrideWithValue(outside)});
    EXPECT_EQ(&scope.read(firstProvider), outside.get());
    EXPECT_EQ(gLog, std::vector<std::string>{});
}

TEST(RegistryTest, EntryReadingItselfIsAnErrorNotARecursion) {
    ProviderScope scope;
    EXPECT_THROW(scope.read(loopProvider), std::logic_error);
}

TEST(RegistryTest, RootScopeCarriesIdentityAndLoadedSettings) {
    QTemporaryDir dir;
    {
        JsonSettingsService seed(dir.path());
        seed.setString("themeMode", "dark");
    }
    auto scope = createRootScope(pelloran::kAppSpec, dir.path());
    const AppSpec& appSpec = scope->read(appSpecProvider);
    EXPECT_EQ(appSpec.id, "pelloran");
    EXPECT_EQ(appSpec.name, "Pelloran");
    EXPECT_EQ(appSpec.version, "0.1.0");
    EXPECT_EQ(appSpec.company, "Orvane");
    EXPECT_EQ(appSpec.defaultWindowSize.width, 1100);
    EXPECT_EQ(appSpec.minimumWindowSize.height, 480);
    EXPECT_EQ(scope->read(settingsServiceProvider).getString("themeMode"), QString("dark"));
}

// Sets environment variables for one test and restores them afterwards.
class EnvGuard {
public:
    explicit EnvGuard(std::vector<const char*> names) {
        for (const char* n : names) saved_.push_back({n, qEnvironmentVariableIsSet(n), qgetenv(n)});
    }
    ~EnvGuard() {
        for (const auto& s : saved_) s.wasSet ? void(qputenv(s.name, s.value)) : void(qunsetenv(s.name));
    }

private:
    struct Saved {
        const char* name;
        bool wasSet;
        QByteArray value;
    };
    std::vector<Saved> saved_;
};

TEST(DataFolderTest, ResolvesFromEnvironment) {
    EnvGuard guard({"ORVANE_DATA_DIR", "XDG_CONFIG_HOME", "HOME"});
    struct Case {
        const char* dataDir;  // nullptr: unset
        const char* xdg;
        const char* home;
        QString expected;
    };
    const Case cases[] = {
        {"/d", "/x", "/h", "/d/pelloran"},  // no Orvane level
        {"/d/", "/x", "/h", "/d/pelloran"},
        {"", "/x", "/h", "/x/Orvane/pelloran"},  // empty counts as unset
        {nullptr, "/x", "/h", "/x/Orvane/pelloran"},
        {nullptr, "", "/h", "/h/.config/Orvane/pelloran"},
        {nullptr, nullptr, "/h/", "/h/.config/Orvane/pelloran"},
        {nullptr, nullptr, nullptr, QDir::tempPath() + "/Orvane/pelloran"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        auto set = [](const char* name, const char* value) {
            value ? void(qputenv(name, value)) : void(qunsetenv(name));
        };
        set("ORVANE_DATA_DIR", c.dataDir);
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(settingsDirectory(pelloran::kAppSpec), c.expected);
    }
}

TEST(DataFolderTest, JoinAddsOneSeparatorAndSkipsEmptyParts) {
    EXPECT_EQ(joinPath("a", "b"), "a/b");
    EXPECT_EQ(joinPath("a/", "b"), "a/b");
    EXPECT_EQ(joinPath("", "b"), "b");
    EXPECT_EQ(joinPath("a", ""), "a");
}

}  // namespace
