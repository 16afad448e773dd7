#include "product/l10n/app_strings.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "frame/app/app_providers.h"

// The language files live in a static library: the resource is registered by name before the
// first read (outside any namespace, as the macro requires).
static void registerLanguageFiles() { Q_INIT_RESOURCE(app_strings); }

namespace pelloran {

using namespace Qt::StringLiterals;
using orvane::OrvaneLocale;

namespace {

using Json = nlohmann::json;

AppStringKey key(std::string_view name, QString AppStrings::*member) { return {name, member, {}, {}, {}}; }

template <typename... Args>
AppStringKey key(std::string_view name, Text<Args...> AppStrings::*member,
                 std::array<std::string_view, sizeof...(Args)> params) {
    return {name, nullptr, [member](AppStrings& s) -> Pattern& { return s.*member; },
            std::vector<std::string_view>(params.begin(), params.end()),
            std::vector<bool>(Text<Args...>::kNumbers.begin(), Text<Args...>::kNumbers.end())};
}

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// "{done} of {total}" into literal runs and argument indices; nullopt for a name the key lacks or a
// brace left open.
std::optional<Pattern::Pieces> parsePieces(const std::string& text, const AppStringKey& k, QString* error) {
    Pattern::Pieces pieces;
    std::string literal;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '{') {
            literal += text[i];
            continue;
        }
        const size_t close = text.find('}', i);
        const std::string_view name =
            close == std::string::npos ? std::string_view{} : std::string_view(text).substr(i + 1, close - i - 1);
        const auto param = std::find(k.params.begin(), k.params.end(), name);
        if (param == k.params.end()) {
            *error = qs(k.name) + u": no argument {"_s + qs(name) + u"} in \""_s + qs(text) + u'"';
            return std::nullopt;
        }
        pieces.push_back({qs(literal), static_cast<int>(param - k.params.begin())});
        literal.clear();
        i = close;
    }
    if (!literal.empty() || pieces.empty()) pieces.push_back({qs(literal), -1});
    return pieces;
}

// A counted text: {"count": "total", "one": "…", "other": "…"}, with exact values as "=0", "=1".
std::optional<Pattern> parseCounted(const Json& value, const AppStringKey& k, plural::Rule rule, QString* error) {
    const auto fail = [&](const QString& why) {
        *error = qs(k.name) + u": "_s + why;
        return std::nullopt;
    };
    const auto count = value.find("count");
    if (count == value.end() || !count->is_string()) return fail(u"a counted text needs \"count\""_s);
    const auto param = std::find(k.params.begin(), k.params.end(), count->get<std::string>());
    if (param == k.params.end() || !k.numbers[param - k.params.begin()])
        return fail(u"\"count\" must name a number among the arguments"_s);

    std::array<Pattern::Pieces, 4> forms;
    std::array<bool, 4> present{};
    std::vector<std::pair<qint64, Pattern::Pieces>> exact;
    for (const auto& item : value.items()) {
        const std::string& name = item.key();
        const Json& text = item.value();
        if (name == "count") continue;
        if (!text.is_string()) return fail(u"form \""_s + qs(name) + u"\" is not a text"_s);
        auto pieces = parsePieces(text.get<std::string>(), k, error);
        if (!pieces) return std::nullopt;
        if (name.size() > 1 && name[0] == '=') {
            bool ok = false;
            const qint64 n = qs(name).mid(1).toLongLong(&ok);
            if (!ok) return fail(u"bad exact form \""_s + qs(name) + u'"');
            exact.emplace_back(n, std::move(*pieces));
            continue;
        }
        const auto allowed = plural::formsOf(rule);
        const auto form =
            std::find_if(allowed.begin(), allowed.end(), [&](plural::Form f) { return name == plural::formName(f); });
        if (form == allowed.end()) return fail(u"the language has no form \""_s + qs(name) + u'"');
        forms[static_cast<int>(*form)] = std::move(*pieces);
        present[static_cast<int>(*form)] = true;
    }
    for (plural::Form f : plural::formsOf(rule))
        if (!present[static_cast<int>(f)])
            return fail(u"form \""_s + QLatin1String(plural::formName(f)) + u"\" missing"_s);
    return Pattern(rule, static_cast<int>(param - k.params.begin()), std::move(forms), std::move(exact));
}

std::optional<AppStrings> parseObject(const Json& root, plural::Rule rule, QString* error) {
    if (!root.is_object()) {
        *error = u"not a JSON object"_s;
        return std::nullopt;
    }
    AppStrings strings;
    for (const AppStringKey& k : appStringKeys()) {
        const auto value = root.find(std::string(k.name));
        if (value == root.end()) {
            *error = qs(k.name) + u": missing"_s;
            return std::nullopt;
        }
        if (k.text && value->is_string()) {
            strings.*k.text = qs(value->get<std::string>());
        } else if (k.pattern && value->is_string()) {
            auto pieces = parsePieces(value->get<std::string>(), k, error);
            if (!pieces) return std::nullopt;
            k.pattern(strings) = Pattern(std::move(*pieces));
        } else if (k.pattern && value->is_object()) {
            auto pattern = parseCounted(*value, k, rule, error);
            if (!pattern) return std::nullopt;
            k.pattern(strings) = std::move(*pattern);
        } else {
            *error = qs(k.name) + (k.text ? u": not a text"_s : u": neither a text nor counted forms"_s);
            return std::nullopt;
        }
    }
    const auto& keys = appStringKeys();
    for (const auto& item : root.items())
        if (std::none_of(keys.begin(), keys.end(), [&](const AppStringKey& k) { return k.name == item.key(); })) {
            *error = qs(item.key()) + u": unknown key"_s;
            return std::nullopt;
        }
    return strings;
}

// Every text is its key: what the program shows should even English be unreadable.
AppStrings keyNames() {
    AppStrings strings;
    for (const AppStringKey& k : appStringKeys()) {
        if (k.text)
            strings.*k.text = qs(k.name);
        else
            k.pattern(strings) = Pattern(Pattern::Pieces{{qs(k.name), -1}});
    }
    return strings;
}

std::optional<AppStrings> readLanguage(OrvaneLocale locale, QString* error) {
    QFile file(u":/l10n/strings/"_s + orvane::localeCode(locale) + u".json"_s);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"cannot open "_s + file.fileName();
        return std::nullopt;
    }
    return parseAppStrings(file.readAll(), plural::ruleFor(locale), error);
}

}  // namespace

#define PELLORAN_TEXT(field) key(#field, &AppStrings::field)
#define PELLORAN_PATTERN(field, ...) key(#field, &AppStrings::field, {__VA_ARGS__})

const std::vector<AppStringKey>& appStringKeys() {
    static const std::vector<AppStringKey> keys{
        PELLORAN_TEXT(filesHeader),
        PELLORAN_TEXT(addFiles),
        PELLORAN_TEXT(clearList),
        PELLORAN_TEXT(emptyFiles),
        PELLORAN_TEXT(modeToWebp),
        PELLORAN_TEXT(modeToWebpSub),
        PELLORAN_TEXT(modeFromWebp),
        PELLORAN_TEXT(modeFromWebpSub),
        PELLORAN_TEXT(outputFormat),
        PELLORAN_TEXT(formatPng),
        PELLORAN_TEXT(formatJpg),
        PELLORAN_TEXT(jpgQuality),
        PELLORAN_TEXT(infoText),
        PELLORAN_PATTERN(convertButton, "n"),
        PELLORAN_TEXT(idleTitle),
        PELLORAN_TEXT(idleSubtitle),
        PELLORAN_PATTERN(imagesLine, "n"),
        PELLORAN_TEXT(statusFailed),
        PELLORAN_TEXT(errMissing),
        PELLORAN_TEXT(unsupportedNote),
        PELLORAN_PATTERN(doneNote, "n"),
        PELLORAN_PATTERN(failedNote, "n"),
        PELLORAN_TEXT(infoTextNoExif),
        PELLORAN_TEXT(stripMetadata),
        PELLORAN_TEXT(includeSubfolders),
        PELLORAN_TEXT(allImages),
        PELLORAN_TEXT(allFiles),
        PELLORAN_TEXT(removeFromList),
        PELLORAN_TEXT(showInFolder),
        PELLORAN_TEXT(dropHint),
        PELLORAN_TEXT(converting),
        PELLORAN_PATTERN(progressLine, "done", "total"),
        PELLORAN_TEXT(cancelButton),
        PELLORAN_TEXT(stopping),
        PELLORAN_PATTERN(stoppedNote, "converted", "total"),
        PELLORAN_TEXT(quitQuestion),
        PELLORAN_TEXT(quitDetail),
        PELLORAN_TEXT(stopAndQuit),
        PELLORAN_TEXT(keepConverting),
        PELLORAN_PATTERN(errTooLargeSide, "format", "side"),
        PELLORAN_PATTERN(errTooLargePixels, "pixels"),
        PELLORAN_TEXT(errDamaged),
        PELLORAN_TEXT(errNoPermission),
        PELLORAN_TEXT(errDiskFull),
        PELLORAN_TEXT(errNameTooLong),
        PELLORAN_PATTERN(skippedLarger, "format", "before", "after"),
        PELLORAN_TEXT(stoppedRow),
        PELLORAN_PATTERN(savedLine, "amount", "change"),
        PELLORAN_PATTERN(grewLine, "amount", "change"),
        PELLORAN_TEXT(skipLarger),
        PELLORAN_TEXT(skipLargerHint),
        PELLORAN_TEXT(keepDates),
    };
    return keys;
}

#undef PELLORAN_TEXT
#undef PELLORAN_PATTERN

std::optional<AppStrings> parseAppStrings(const QByteArray& json, plural::Rule rule, QString* error) {
    try {
        const Json root = Json::parse(json.begin(), json.end(), nullptr, false);
        if (root.is_discarded()) {
            *error = u"not valid JSON"_s;
            return std::nullopt;
        }
        return parseObject(root, rule, error);
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

const AppStrings& appStringsFor(OrvaneLocale locale) {
    static std::mutex mutex;
    static std::array<std::unique_ptr<const AppStrings>, orvane::kOrvaneLocales.size()> cache;
    static std::once_flag registered;
    std::call_once(registered, registerLanguageFiles);

    const std::lock_guard lock(mutex);
    const auto load = [](OrvaneLocale l, const auto& self) -> const AppStrings& {
        auto& slot = cache[static_cast<size_t>(l)];
        if (slot) return *slot;
        QString error;
        if (auto strings = readLanguage(l, &error)) {
            slot = std::make_unique<const AppStrings>(std::move(*strings));
        } else {
            qWarning("Interface texts of \"%s\" unreadable (%s); English instead", qPrintable(orvane::localeCode(l)),
                     qPrintable(error));
            slot =
                std::make_unique<const AppStrings>(l == OrvaneLocale::en ? keyNames() : self(OrvaneLocale::en, self));
        }
        return *slot;
    };
    return load(static_cast<size_t>(locale) < cache.size() ? locale : OrvaneLocale::en, load);
}

const AppStrings& appStringsEn() { return appStringsFor(OrvaneLocale::en); }
const AppStrings& appStringsDe() { return appStringsFor(OrvaneLocale::de); }

const orvane::Provider<AppStringsSource> appStringsProvider{
    "appStringsProvider", [](orvane::ProviderScope& scope) {
        auto locale = scope.readShared(orvane::orvaneLocaleProvider);
        auto source = std::make_shared<AppStringsSource>([locale] { return &appStringsFor(locale->state()); });
        QObject::connect(locale.get(), &orvane::OrvaneLocaleController::changed, source.get(),
                         [s = source.get()] { s->recompute(); });
        return source;
    }};

}  // namespace pelloran
