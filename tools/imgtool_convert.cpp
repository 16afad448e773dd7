// imgtool convert: the application's own batch over the files named on the command line, one
// JSON line per outcome and then a summary line.
#ifdef PELLORAN_HAVE_LOGIC

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "product/logic/conversion/convert_ops.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 64;

int usage(const std::string& problem) {
    std::fprintf(stderr,
                 "imgtool convert: %s\n"
                 "usage: imgtool convert [--mode toWebp|fromWebp] [--format png|jpg] [--quality N] FILE...\n",
                 problem.c_str());
    return kExitUsage;
}

nlohmann::json text(const std::optional<QString>& s) { return s ? nlohmann::json(s->toStdString()) : nlohmann::json(); }

std::string line(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace

int runConvert(int argc, char** argv) {
    using namespace pelloran;
    ConvertMode mode = ConvertMode::toWebp;
    OutputFormat format = OutputFormat::png;
    int quality = 90;
    QStringList files;
    bool optionsDone = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsDone || arg.rfind("--", 0) != 0) {
            files.append(QFile::decodeName(argv[i]));
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        std::string value;
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return usage(arg + " needs a value");
        }
        if (arg == "--mode" && (value == "toWebp" || value == "fromWebp")) {
            mode = convertModeFromName(QString::fromStdString(value));
        } else if (arg == "--format" && (value == "png" || value == "jpg")) {
            format = outputFormatFromName(QString::fromStdString(value));
        } else if (arg == "--quality") {
            bool ok = false;
            quality = QString::fromStdString(value).toInt(&ok);
            if (!ok) return usage("--quality takes an integer");
            quality = std::clamp(quality, 1, 100);  // as the quality setting does
        } else {
            return usage("bad option " + arg + " " + value);
        }
    }
    if (files.isEmpty()) return usage("no files");

    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
        static int fakeArgc = 1;
        static char name[] = "imgtool";
        static char* fakeArgv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(fakeArgc, fakeArgv);
    }

    const QList<ConvertOutcome> outcomes = ConvertOps().convert(files, mode, format, quality).result();
    int converted = 0;
    for (const ConvertOutcome& o : outcomes) {
        if (o.ok) ++converted;
        nlohmann::ordered_json j;
        j["inputPath"] = o.inputPath.toStdString();
        j["outputPath"] = text(o.outputPath);
        j["ok"] = o.ok;
        j["inputBytes"] = o.inputBytes;
        j["outputBytes"] = o.outputBytes;
        j["error"] = text(o.error);
        std::printf("%s\n", line(j).c_str());
    }
    const int failed = static_cast<int>(outcomes.size()) - converted;
    nlohmann::ordered_json summary;
    summary["converted"] = converted;
    summary["failed"] = failed;
    std::printf("%s\n", line(summary).c_str());
    std::fflush(stdout);
    return failed == 0 ? kExitOk : kExitFailure;
}

#endif
