#include "product/logic/conversion/new_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "product_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace pelloran;
using namespace product_testing;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

std::function<QString(int)> names(const fs::path& dir, const char* stem) {
    return [dir, stem](int n) {
        return qpath(dir /
                     (n == 1 ? std::string(stem) + ".out" : std::string(stem) + " (" + std::to_string(n) + ").out"));
    };
}

class NewFileTest : public ::testing::TestWithParam<bool> {
protected:
    detail::NewFileOptions options() const {
        detail::NewFileOptions o;
        o.allowUnnamedTemporary = GetParam();
        return o;
    }
};

TEST_P(NewFileTest, WritesUnderTheFirstFreeNameAndLeavesNothingElse) {
    TempDir dir;
    writeFile(dir.path() / "a.out", std::vector<uint8_t>{1});
    const std::vector<uint8_t> bytes(100000, 0x5a);
    EXPECT_EQ(detail::writeNewFile(names(dir.path(), "a"), bytes, options()), qpath(dir.path() / "a (2).out"));
    EXPECT_EQ(readFile(dir.path() / "a (2).out"), bytes);
    EXPECT_EQ(readFile(dir.path() / "a.out"), std::vector<uint8_t>{1});
    EXPECT_EQ(snapshot(dir.path()).size(), 2u);
}

// Another program creates the chosen name between our check and our write.
TEST_P(NewFileTest, NameTakenAfterTheCheckIsNotOverwritten) {
    TempDir dir;
    auto o = options();
    o.beforeClaim = [&](const QString& name) {
        if (name.endsWith("b.out")) writeFile(dir.path() / "b.out", std::vector<uint8_t>{'r', 'i', 'v', 'a', 'l'});
    };
    EXPECT_EQ(detail::writeNewFile(names(dir.path(), "b"), std::vector<uint8_t>{1, 2, 3}, o),
              qpath(dir.path() / "b (2).out"));
    EXPECT_EQ(readFile(dir.path() / "b.out"), (std::vector<uint8_t>{'r', 'i', 'v', 'a', 'l'}));
    EXPECT_EQ(readFile(dir.path() / "b (2).out"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(snapshot(dir.path()).size(), 2u);
}

TEST_P(NewFileTest, DanglingLinkCountsAsTaken) {
    TempDir dir;
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "c.out");
    EXPECT_EQ(detail::writeNewFile(names(dir.path(), "c"), std::vector<uint8_t>{9}, options()),
              qpath(dir.path() / "c (2).out"));
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
}

// A write that fails half-way (file size limit) leaves neither the output nor a temporary.
TEST_P(NewFileTest, FailedWriteLeavesNoFile) {
    TempDir dir;
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        detail::writeNewFile(names(dir.path(), "d"), std::vector<uint8_t>(65536, 1), options());
    } catch (const FileError& e) {
        threw = true;
        EXPECT_NE(std::string(e.what()).find("Cannot write file"), std::string::npos) << e.what();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(threw);
    EXPECT_TRUE(snapshot(dir.path()).empty());
}

TEST_P(NewFileTest, MissingFolderIsAnError) {
    TempDir dir;
    EXPECT_THROW(detail::writeNewFile(names(dir.path() / "no" / "such", "e"), std::vector<uint8_t>{1}, options()),
                 FileError);
    EXPECT_TRUE(snapshot(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Temporary, NewFileTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

}  // namespace
