#include "frame/platform/native/command_line.h"

#include <filesystem>
#include <system_error>

#include "frame/platform/native/text.h"

namespace orvane::native {

std::vector<std::string> pathArguments(int argc, char** argv) {
    const std::vector<std::string> args = utf8Arguments(argc, argv);
    std::vector<std::string> paths;
    bool optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.empty()) continue;
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && arg.front() == '-') continue;
        // Windows resolves "D:x" against the working directory of drive D, as the shell would.
        std::error_code error;
        const std::filesystem::path full = std::filesystem::absolute(pathFromUtf8(arg), error);
        paths.push_back(error ? arg : utf8FromPath(full));
    }
    return paths;
}

}  // namespace orvane::native
