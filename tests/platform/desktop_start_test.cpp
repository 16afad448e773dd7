// What a start from the desktop needs of the system: the paths it was given, and who runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "frame/platform/native/command_line.h"
#include "frame/platform/native/instance.h"

namespace {

#ifndef _WIN32
// Windows reads the process's own wide command line, not argv: only the bytes of argv can be
// made up here.
TEST(CommandLine, PathsAreAbsoluteNativeBytesWithoutOptions) {
    const std::string cwd = std::filesystem::current_path().native();
    std::string args[] = {"pelloran",     "a.png", "-style",    "/abs/b.png", "",
                          "\xff\xfe.png", "--",    "-dash.png", "s/../c.png"};
    char* argv[std::size(args)];
    for (size_t i = 0; i < std::size(args); ++i) argv[i] = args[i].data();
    EXPECT_EQ(orvane::native::pathArguments(int(std::size(args)), argv),
              (std::vector<std::string>{cwd + "/a.png", "/abs/b.png", cwd + "/\xff\xfe.png", cwd + "/-dash.png",
                                        cwd + "/s/../c.png"}));
}
#endif

TEST(Instance, UserIdNamesTheAccount) {
    const std::string id = orvane::native::currentUserId();
#ifdef _WIN32
    EXPECT_EQ(id.rfind("S-1-", 0), 0u) << id;  // a security identifier
#else
    EXPECT_EQ(id, std::to_string(::getuid()));
#endif
}

}  // namespace
