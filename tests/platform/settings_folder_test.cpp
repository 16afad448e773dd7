// The settings folder follows the environment by the platform's rules.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "frame/platform/native/settings_folder.h"

#ifdef _WIN32
#include <windows.h>

#include "frame/platform/native/text.h"
#else
#include <cstdlib>
#endif

namespace {

using orvane::native::joinPath;
using orvane::native::settingsFolder;

// Sets or unsets variables for one scope and restores them after.
class Environment {
public:
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) put(it->first, it->second);
    }
    void set(const std::string& name, std::optional<std::string> value) {
        saved_.emplace_back(name, get(name));
        put(name, value);
    }

private:
#ifdef _WIN32
    static std::optional<std::string> get(const std::string& name) {
        const std::wstring wideName = orvane::native::wideFromUtf8(name);
        SetLastError(ERROR_SUCCESS);
        const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
        if (size == 0) return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
        std::wstring value(size, L'\0');
        value.resize(GetEnvironmentVariableW(wideName.c_str(), value.data(), size));
        return orvane::native::utf8FromWide(value);
    }
    static void put(const std::string& name, const std::optional<std::string>& value) {
        const std::wstring wideName = orvane::native::wideFromUtf8(name);
        SetEnvironmentVariableW(wideName.c_str(), value ? orvane::native::wideFromUtf8(*value).c_str() : nullptr);
    }
#else
    static std::optional<std::string> get(const std::string& name) {
        const char* v = std::getenv(name.c_str());
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void put(const std::string& name, const std::optional<std::string>& value) {
        value ? void(setenv(name.c_str(), value->c_str(), 1)) : void(unsetenv(name.c_str()));
    }
#endif
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct Case {
    std::optional<std::string> dataDir;
    std::optional<std::string> base;  // APPDATA on Windows, XDG_CONFIG_HOME elsewhere
    std::string expected;             // "<temp>" stands for the temporary folder
};

#ifdef _WIN32
const char* kBase = "APPDATA";
const std::vector<Case> kCases = {
    {"D:\\data", "C:\\Users\\a\\AppData\\Roaming", "D:\\data\\pelloran"},  // no Orvane level
    {"D:\\data\\", "C:\\x", "D:\\data\\pelloran"},
    {"D:/data/", "C:\\x", "D:/data/pelloran"},
    {"", "C:\\Users\\Анна\\AppData\\Roaming", "C:\\Users\\Анна\\AppData\\Roaming\\Orvane\\pelloran"},  // empty: unset
    {std::nullopt, "C:\\Users\\用户 \U0001F600\\AppData", "C:\\Users\\用户 \U0001F600\\AppData\\Orvane\\pelloran"},
    {std::nullopt, "", "Orvane\\pelloran"},  // an empty APPDATA is set: relative to the working folder
    {std::nullopt, std::nullopt, "<temp>\\Orvane\\pelloran"},
};
#else
const char* kBase = "XDG_CONFIG_HOME";
const std::vector<Case> kCases = {
    {"/d", "/x", "/d/pelloran"},
    {"/d/", "/x", "/d/pelloran"},
    {"", "/x/Анна", "/x/Анна/Orvane/pelloran"},
    {std::nullopt, "", "/h/.config/Orvane/pelloran"},  // HOME=/h below
    {std::nullopt, std::nullopt, "/h/.config/Orvane/pelloran"},
};
#endif

TEST(SettingsFolder, FollowsTheEnvironment) {
    Environment env;
#ifdef _WIN32
    wchar_t temp[MAX_PATH + 1];
    std::string tempFolder = orvane::native::utf8FromWide(std::wstring_view(temp, GetTempPathW(MAX_PATH + 1, temp)));
    while (!tempFolder.empty() && tempFolder.back() == '\\') tempFolder.pop_back();
#else
    env.set("HOME", "/h");
    const std::string tempFolder = "/tmp";
#endif
    for (const Case& c : kCases) {
        std::string expected = c.expected;
        if (expected.rfind("<temp>", 0) == 0) expected = tempFolder + expected.substr(6);
        SCOPED_TRACE(expected);
        env.set("ORVANE_DATA_DIR", c.dataDir);
        env.set(kBase, c.base);
        EXPECT_EQ(settingsFolder("Orvane", "pelloran"), expected);
    }
}

TEST(SettingsFolder, JoinAddsOneSeparatorAndSkipsEmptyParts) {
#ifdef _WIN32
    EXPECT_EQ(joinPath("a", "b"), "a\\b");
    EXPECT_EQ(joinPath("a\\", "b"), "a\\b");
    EXPECT_EQ(joinPath("a/", "b"), "a/b");
#else
    EXPECT_EQ(joinPath("a", "b"), "a/b");
    EXPECT_EQ(joinPath("a/", "b"), "a/b");
#endif
    EXPECT_EQ(joinPath("", "b"), "b");
    EXPECT_EQ(joinPath("a", ""), "a");
}

}  // namespace
