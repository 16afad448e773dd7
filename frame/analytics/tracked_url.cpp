/*
 * Builds the maker's site addresses: links tagged with utm source, medium and campaign fields, and
 * the feedback page of each language.
 */
#include "frame/analytics/tracked_url.h"

#include <QUrl>

namespace orvane {
namespace {

// Percent-encodes each value so spaces or & inside it cannot break the query.
QString encoded(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

}  // namespace

QString orvaneTrackedUrl(const AppSpec& app, const QString& url, const QString& medium) {
    // Joins with & when the address already holds a query, otherwise starts one with ?.
    const QChar joiner = url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    return url + joiner + QStringLiteral("utm_source=") + encoded(app.id) + QStringLiteral("&utm_medium=") +
           encoded(medium) + QStringLiteral("&utm_campaign=") + encoded(QStringLiteral("v") + app.version);
}

QString orvaneFeedbackUrl(OrvaneLocale locale, const QString& website) {
    QString base = website;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    if (locale == OrvaneLocale::en) return base + QStringLiteral("/feedback/");
    return base + QLatin1Char('/') + localeCode(locale) + QStringLiteral("/feedback/");
}

}  // namespace orvane
