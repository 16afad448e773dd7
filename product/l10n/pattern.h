// A translated text with named arguments, such as "{done} of {total} images", in the word forms a
// count can ask for.
#pragma once

#include <QString>

#include <array>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "product/l10n/plural.h"

namespace pelloran {

class Pattern {
public:
    // A run of literal text, then the argument of index `arg` (none when negative).
    struct Piece {
        QString literal;
        int arg = -1;
    };
    using Pieces = std::vector<Piece>;

    Pattern() = default;
    // One text for every count.
    explicit Pattern(Pieces pieces);
    // Texts chosen by the argument of index `countArg` under `rule`: first an exact value, then the form.
    Pattern(plural::Rule rule, int countArg, std::array<Pieces, 4> forms, std::vector<std::pair<qint64, Pieces>> exact);

    QString render(std::span<const QString> args, qint64 count) const;
    int countArg() const { return countArg_; }

private:
    plural::Rule rule_ = plural::Rule::invariant;
    int countArg_ = -1;
    std::array<Pieces, 4> forms_;  // by plural::Form; `other` alone when nothing is counted
    std::vector<std::pair<qint64, Pieces>> exact_;
};

// A field of the texts, called with the arguments its placeholders name.
template <typename... Args>
class Text : public Pattern {
public:
    // Which arguments are numbers, and so can choose a word form.
    static constexpr std::array<bool, sizeof...(Args)> kNumbers{std::is_integral_v<Args>...};

    QString operator()(Args... args) const {
        const std::array<QString, sizeof...(Args)> texts{toText(args)...};
        const std::array<qint64, sizeof...(Args)> numbers{toNumber(args)...};
        return render(texts, countArg() >= 0 ? numbers[countArg()] : 0);
    }

private:
    template <typename T>
    static QString toText(const T& v) {
        if constexpr (std::is_integral_v<T>)
            return plural::num(qint64{v});
        else
            return v;
    }
    template <typename T>
    static qint64 toNumber(const T& v) {
        if constexpr (std::is_integral_v<T>)
            return v;
        else
            return 0;
    }
};

}  // namespace pelloran
