// Handing addresses and files to the Windows shell: the failures the caller sees.
#include <gtest/gtest.h>

#ifdef _WIN32

#include <string>

#include "frame/platform/native/shell.h"
#include "test_support.h"

namespace {

using orvane::native::ShellError;

TEST(Shell, ARefusedOpenNamesTheTargetAndTheShellsCode) {
    testing_support::TempDir dir;
    // A document that does not exist: the shell answers 2 (file not found).
    const std::string target = (dir.path() / "missing.pelloran-none").string();
    try {
        orvane::native::shellOpen(target);
        FAIL() << "no error";
    } catch (const ShellError& e) {
        EXPECT_EQ(std::string(e.what()), "ShellExecuteW failed for \"" + target + "\" (code 2)");
    }
}

TEST(Shell, ShowInFolderOfAMissingFileFails) {
    testing_support::TempDir dir;
    EXPECT_THROW(orvane::native::showInFolder((dir.path() / "gone.webp").string()), ShellError);
}

}  // namespace

#endif
