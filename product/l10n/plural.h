// Word forms for counts. Numbers are always plain digits, never grouped.
#pragma once

#include <QString>

#include <span>

#include "frame/core/locale.h"

namespace pelloran::plural {

inline QString num(int n) { return QString::number(n); }
inline QString num(qint64 n) { return QString::number(n); }

// The forms a count can ask for; a language's rule uses some of them.
enum class Form { one, few, many, other };

enum class Rule {
    invariant,  // one text for every count
    single,     // 1 takes the one-form, every other count (0 included) the other-form
    zeroOne,    // 0 and 1 take the one-form, as French says "0 image"
    slavic,     // 1, 21, 101 take the one-form; 2-4, 22-24 the few-form; the rest, 11-14 included, many
};

inline Rule ruleFor(orvane::OrvaneLocale locale) {
    using orvane::OrvaneLocale;
    switch (locale) {
        case OrvaneLocale::en:
        case OrvaneLocale::de:
        case OrvaneLocale::es:
        case OrvaneLocale::it:
        case OrvaneLocale::nl:
        case OrvaneLocale::pt:
        case OrvaneLocale::sv: return Rule::single;
        case OrvaneLocale::fr: return Rule::zeroOne;
        case OrvaneLocale::ru:
        case OrvaneLocale::cs:
        case OrvaneLocale::pl: return Rule::slavic;
        case OrvaneLocale::id:
        case OrvaneLocale::tr:
        case OrvaneLocale::zh:
        case OrvaneLocale::ja:
        case OrvaneLocale::ko: return Rule::invariant;
    }
    return Rule::single;
}

inline Form formOf(Rule rule, qint64 n) {
    switch (rule) {
        case Rule::invariant: return Form::other;
        case Rule::single: return n == 1 ? Form::one : Form::other;
        // No count is negative; the comparison keeps the old texts' reading of them.
        case Rule::zeroOne: return n <= 1 ? Form::one : Form::other;
        case Rule::slavic: {
            const auto a = n % 10;
            const auto b = n % 100;
            if (a == 1 && b != 11) return Form::one;
            if (a >= 2 && a <= 4 && (b < 12 || b > 14)) return Form::few;
            return Form::many;
        }
    }
    return Form::other;
}

// Every form the rule can produce: a translation of a counted text has exactly these.
inline std::span<const Form> formsOf(Rule rule) {
    static constexpr Form invariant[]{Form::other};
    static constexpr Form twoForms[]{Form::one, Form::other};
    static constexpr Form slavic[]{Form::one, Form::few, Form::many};
    switch (rule) {
        case Rule::invariant: return invariant;
        case Rule::single:
        case Rule::zeroOne: return twoForms;
        case Rule::slavic: return slavic;
    }
    return invariant;
}

// The form's key in the language files.
inline const char* formName(Form form) {
    static constexpr const char* names[]{"one", "few", "many", "other"};
    return names[static_cast<int>(form)];
}

}  // namespace pelloran::plural
