// imgtool convert: the application's batch over the files named on the command line. One JSON
// line per file as soon as it ends (with its index in the list), then a summary line; a progress
// line on stderr when stderr is a terminal. SIGINT and SIGTERM cancel the batch (exit status 130).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "product/core/batch.h"
#include "product/core/new_file.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace pelloran;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 64;
// Returned when the batch was cancelled; it matches what shells report for a process ended by
// SIGINT (128 + 2).
constexpr int kExitInterrupted = 130;

const char* const kUsage =
    "usage: imgtool convert [--mode toWebp|fromWebp] [--format png|jpg] [--quality N] [--jobs N]\n"
    "                       [--skip-larger] [--keep-dates] [--memory-budget MIB] FILE...\n";

// Prints the problem and then the whole usage text, and gives the usage exit code so runConvert
// can return it directly.
int usage(const std::string& problem) {
    std::fprintf(stderr, "imgtool convert: %s\n%s", problem.c_str(), kUsage);
    return kExitUsage;
}

// A JSON string of UTF-8 text; bytes that are not UTF-8 become U+FFFD (the index tells a reader
// which of its own paths a line is about).
std::string jsonText(const std::string& s) {
    std::string o = "\"";
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            o += '\\';
            o += char(c);
            ++i;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            o += buf;
            ++i;
        } else if (c < 0x80) {
            o += char(c);
            ++i;
        } else {
            // The lead byte gives the sequence length: C2–DF two bytes, E0–EF three, F0–F4 four.
            // C0, C1, F5–FF and stray continuation bytes (80–BF) get 0 and become U+FFFD.
            const int n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
            bool valid = n > 0 && i + size_t(n) <= s.size();
            // Each following byte must be a continuation byte of the form 10xxxxxx, and the whole
            // sequence must fit before the end of the string.
            for (int k = 1; valid && k < n; ++k) valid = (static_cast<unsigned char>(s[i + size_t(k)]) & 0xC0) == 0x80;
            if (valid && n >= 3) {
                // No overlong forms, no surrogates, nothing past U+10FFFF.
                const auto d = static_cast<unsigned char>(s[i + 1]);
                // Only the second byte needs checking. For example, E0 80 80 is an overlong
                // U+0000, ED A0 80 is a surrogate, and F4 90 80 80 lies above U+10FFFF; all three
                // are rejected.
                valid = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0) && !(c == 0xF0 && d < 0x90) &&
                        !(c == 0xF4 && d >= 0x90);
            }
            if (valid) {
                o.append(s, i, size_t(n));
                i += size_t(n);
            } else {
                // One replacement per bad byte, and the scan resumes at the next byte. So the
                // continuation bytes of a cut-off sequence each become U+FFFD as well.
                o += "\xEF\xBF\xBD";
                ++i;
            }
        }
    }
    return o + "\"";
}

std::string optionalText(const std::optional<std::string>& s) { return s ? jsonText(*s) : "null"; }

// One outcome as a single JSON object. outputPath and reason are null when absent, and both paths
// pass through jsonText so that names which are not UTF-8 still give valid JSON.
std::string outcomeLine(size_t index, const FileOutcome& o) {
    std::string line =
        "{\"index\":" + std::to_string(index) + ",\"inputPath\":" + jsonText(core::pathText(o.inputPath)) +
        ",\"outputPath\":" + (o.outputPath ? jsonText(core::pathText(*o.outputPath)) : std::string("null")) +
        ",\"ok\":" + (o.ok ? "true" : "false") + ",\"inputBytes\":" + std::to_string(o.inputBytes) +
        ",\"outputBytes\":" + std::to_string(o.outputBytes) + ",\"error\":" + optionalText(o.error) +
        ",\"reason\":" + (o.reason ? jsonText(std::string(toName(*o.reason))) : std::string("null")) + "}";
    return line;
}

bool stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) != 0;
#endif
}

// "1.5 MB" in decimal units, as the window shows sizes; negative when the files grew.
std::string sizeText(int64_t bytes) {
    const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    // Magnitude only; the sign is written separately by the format below.
    double v = double(bytes < 0 ? -bytes : bytes);
    int u = 0;
    while (v >= 1000 && u < 4) v /= 1000, ++u;
    char buf[32];
    std::snprintf(buf, sizeof buf, u == 0 ? "%s%.0f %s" : "%s%.1f %s", bytes < 0 ? "-" : "", v, units[u]);
    return buf;
}

// Set by SIGINT/SIGTERM; the main thread turns it into a cancel.
std::atomic<bool> interrupted{false};

// The handler only stores the flag. The cancel itself is made by the main thread's wait loop.
extern "C" void onInterrupt(int) { interrupted.store(true); }

// The arguments as the file system's own names: on Windows the UTF-16 command line, since the
// narrow argv has lost every character outside the ANSI code page.
std::vector<fs::path> nativeArguments(int argc, char** argv) {
    std::vector<fs::path> args;
#ifdef _WIN32
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        // Keeps the last argc wide arguments, dropping the leading ones (program and command) so
        // that index i matches argv[i]. When count is below argc the loop does not run.
        for (int i = count - argc; i >= 0 && i < count; ++i) args.emplace_back(std::wstring(wide[i]));
        LocalFree(wide);
    }
    // If the counts disagree, the narrow argv is used for every argument.
    if (int(args.size()) == argc) return args;
    args.clear();
#endif
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

}  // namespace

int runConvert(int argc, char** argv) {
    ConvertOptions options;
    core::EngineOptions engine;
    std::vector<fs::path> files;
    // Only file names take their native form from here; options are parsed from the UTF-8 argv.
    const std::vector<fs::path> native = nativeArguments(argc, argv);
    bool optionsDone = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // Anything not starting with "--" is a file, and so is everything after a bare "--", which
        // lets a file named like an option be passed.
        if (optionsDone || arg.rfind("--", 0) != 0) {
            files.push_back(native[size_t(i)]);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        if (arg == "--skip-larger") {
            options.skipLarger = true;
            continue;
        }
        if (arg == "--keep-dates") {
            options.keepDates = true;
            continue;
        }
        std::string value;
        // Accepts both --name=value and --name value. An option needing a value at the very end of
        // the list is a usage error.
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return usage(arg + " needs a value");
        }
        // The whole value must be an integer within [low, high]; trailing text such as "12abc", an
        // empty value, or an overflow all give nullopt.
        const auto integer = [&](int low, int high) -> std::optional<long long> {
            try {
                size_t used = 0;
                const long long v = std::stoll(value, &used);
                if (used != value.size() || v < low || v > high) return std::nullopt;
                return v;
            } catch (...) {
                return std::nullopt;
            }
        };
        // A known option with an unknown value, such as --mode jpg, falls through to the
        // bad-option message.
        if (arg == "--mode" && (value == "toWebp" || value == "fromWebp")) {
            options.mode = value == "fromWebp" ? ConvertMode::fromWebp : ConvertMode::toWebp;
        } else if (arg == "--format" && (value == "png" || value == "jpg")) {
            options.format = value == "jpg" ? OutputFormat::jpg : OutputFormat::png;
        } else if (arg == "--quality") {
            const auto q = integer(INT32_MIN, INT32_MAX);
            if (!q) return usage("--quality takes an integer");
            // Any integer is accepted and then clamped: --quality 0 gives 1, and --quality 250
            // gives 100.
            options.jpgQuality = int(std::clamp<long long>(*q, 1, 100));  // as the quality setting does
        } else if (arg == "--jobs") {
            const auto j = integer(1, 1024);
            if (!j) return usage("--jobs takes a number from 1 to 1024");
            engine.jobs = int(*j);
        } else if (arg == "--memory-budget") {
            const auto m = integer(1, INT32_MAX);
            if (!m) return usage("--memory-budget takes a number of MiB");
            // MiB to bytes: 512 becomes 536870912.
            engine.memoryBudget = uint64_t(*m) << 20;
        } else {
            return usage("bad option " + arg + " " + value);
        }
    }
    if (files.empty()) return usage("no files");

    const bool progress = stderrIsTerminal();
    const size_t total = files.size();
    // Shared by the event callbacks and the main thread's wait loop; every access holds mutex.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    size_t ended = 0;
    int64_t saved = 0;

    core::BatchEvents events;
    // The lock keeps each output line whole and the counters consistent when files end together.
    // The progress line is erased with CR and ESC[K before the JSON line and redrawn after it, so
    // the two streams do not mix on one terminal.
    events.finished = [&](size_t index, const FileOutcome& o) {
        std::lock_guard lock(mutex);
        ++ended;
        // Only converted files add to saved; a file that grew makes the total smaller, possibly
        // negative.
        if (o.ok) saved += o.inputBytes - o.outputBytes;
        if (progress) std::fputs("\r\033[K", stderr);
        std::printf("%s\n", outcomeLine(index, o).c_str());
        std::fflush(stdout);
        if (progress) {
            std::fprintf(stderr, "%zu of %zu files, %s saved", ended, total, sizeText(saved).c_str());
            std::fflush(stderr);
        }
    };
    events.done = [&] {
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    };

    // Installed before the batch starts, so that an interrupt at any point during it leads to a
    // cancel.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    core::Batch batch(std::move(files), options, engine, Codec::standard(), std::move(events));
    try {
        batch.start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "imgtool convert: cannot start the batch: %s\n", e.what());
        return kExitFailure;
    }
    {
        std::unique_lock lock(mutex);
        // Wakes every 20 ms to check the flag set by the signal handler. cancel is called at most
        // once, since cancelled() turns true after it.
        while (!finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; }))
            if (interrupted.load() && !batch.cancelled()) batch.cancel();
    }
    // Empty entries are counted under no heading.
    const std::vector<std::optional<FileOutcome>> outcomes = batch.wait();
    if (progress) std::fputs("\r\033[K", stderr);

    int converted = 0, failed = 0, skipped = 0, cancelled = 0;
    for (const auto& o : outcomes) {
        if (!o) continue;
        if (o->ok)
            ++converted;
        else if (o->reason == ConvertReason::cancelled)
            ++cancelled;
        else if (o->reason == ConvertReason::larger)
            ++skipped;
        else
            ++failed;
    }
    const bool stopped = batch.cancelled();
    std::string summary = "{\"converted\":" + std::to_string(converted) + ",\"failed\":" + std::to_string(failed);
    // skipped appears only with --skip-larger, and cancelled only when the batch was cancelled.
    if (options.skipLarger) summary += ",\"skipped\":" + std::to_string(skipped);
    if (stopped) summary += ",\"cancelled\":" + std::to_string(cancelled);
    std::printf("%s}\n", summary.c_str());
    std::fflush(stdout);
    // Cancellation outranks failures: the exit is 130 even when some files failed.
    if (stopped) return kExitInterrupted;
    return failed == 0 ? kExitOk : kExitFailure;
}
