// The installer's language choice is read from the registry, per user before per machine.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "frame/platform/native/registry.h"

#ifdef _WIN32
#include <windows.h>

#include <random>
#endif

namespace {

using orvane::native::readInstallerLanguageValue;

#ifdef _WIN32

// A product key of its own for each test, so that runs in parallel and leftovers never meet;
// removed from both roots at the end.
class InstallerKey {
public:
    InstallerKey() : product_(L"pelloran-test-" + std::to_wstring(std::random_device()())) {}
    ~InstallerKey() {
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteTreeW(root, subKey().c_str());
    }
    const std::wstring& product() const { return product_; }
    void setString(HKEY root, const std::wstring& value) const {
        ASSERT_EQ(RegSetKeyValueW(root, subKey().c_str(), L"InstallerLanguage", REG_SZ, value.c_str(),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    void setDword(HKEY root, DWORD value) const {
        ASSERT_EQ(RegSetKeyValueW(root, subKey().c_str(), L"InstallerLanguage", REG_DWORD, &value, sizeof value),
                  ERROR_SUCCESS);
    }

private:
    std::wstring subKey() const { return L"Software\\Orvane\\" + product_; }
    std::wstring product_;
};

TEST(InstallerLanguage, ReadsTheValueWrittenByTheInstaller) {
    struct Case {
        std::optional<std::wstring> user, machine;
        std::optional<std::wstring> expected;
    };
    const Case cases[] = {
        {L"Russian", std::nullopt, L"Russian"},
        {std::nullopt, L"de", L"de"},                                    // per machine when the user has none
        {L"pt-BR", L"fr", L"pt-BR"},                                     // the user's wins
        {L"  ja \t", std::nullopt, L"ja"},                               // trimmed
        {L"Русский", std::nullopt, L"Русский"},                          // any script
        {std::wstring(63, L'x'), std::nullopt, std::wstring(63, L'x')},  // 128 bytes with the terminator
        {std::wstring(64, L'x'), L"ko", L"ko"},                          // too long for the buffer: as if absent
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.expected ? c.expected->size() : 0));
        InstallerKey key;
        if (c.user) key.setString(HKEY_CURRENT_USER, *c.user);
        if (c.machine) key.setString(HKEY_LOCAL_MACHINE, *c.machine);
        EXPECT_EQ(readInstallerLanguageValue(key.product()), c.expected);
    }
}

TEST(InstallerLanguage, AValueThatIsNotAStringCountsAsAbsent) {
    InstallerKey key;
    key.setDword(HKEY_CURRENT_USER, 7);
    EXPECT_EQ(readInstallerLanguageValue(key.product()), std::nullopt);
    key.setString(HKEY_LOCAL_MACHINE, L"sv");
    EXPECT_EQ(readInstallerLanguageValue(key.product()), L"sv");
}

#else

TEST(InstallerLanguage, AbsentWithoutAWindowsRegistry) {
    EXPECT_EQ(readInstallerLanguageValue(L"pelloran"), std::nullopt);
}

#endif

}  // namespace
