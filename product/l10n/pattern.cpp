#include "product/l10n/pattern.h"

namespace pelloran {

Pattern::Pattern(Pieces pieces) { forms_[static_cast<int>(plural::Form::other)] = std::move(pieces); }

Pattern::Pattern(plural::Rule rule, int countArg, std::array<Pieces, 4> forms,
                 std::vector<std::pair<qint64, Pieces>> exact)
    : rule_(rule), countArg_(countArg), forms_(std::move(forms)), exact_(std::move(exact)) {}

QString Pattern::render(std::span<const QString> args, qint64 count) const {
    const Pieces* pieces = &forms_[static_cast<int>(plural::Form::other)];
    if (countArg_ >= 0) {
        pieces = &forms_[static_cast<int>(plural::formOf(rule_, count))];
        for (const auto& [value, text] : exact_)
            if (value == count) pieces = &text;
    }
    QString out;
    for (const Piece& p : *pieces) {
        out += p.literal;
        if (p.arg >= 0 && static_cast<size_t>(p.arg) < args.size()) out += args[p.arg];
    }
    return out;
}

}  // namespace pelloran
