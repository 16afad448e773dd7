// Word forms for counts. Numbers are always plain digits, never grouped.
#pragma once

#include <QString>

namespace pelloran::plural {

inline QString num(int n) { return QString::number(n); }
inline QString num(qint64 n) { return QString::number(n); }

enum class Slavic { one, few, many };

// Russian, Czech and Polish: 1, 21, 101 take the one-form; 2-4, 22-24 the few-form; the rest, 11-14 included, many.
inline Slavic slavic(qint64 n) {
    const auto a = n % 10;
    const auto b = n % 100;
    if (a == 1 && b != 11) return Slavic::one;
    if (a >= 2 && a <= 4 && (b < 12 || b > 14)) return Slavic::few;
    return Slavic::many;
}

inline QString pick(Slavic form, const QString& one, const QString& few, const QString& many) {
    return form == Slavic::one ? one : form == Slavic::few ? few : many;
}

}  // namespace pelloran::plural
