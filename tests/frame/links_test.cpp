#include <gtest/gtest.h>

#include <QUrlQuery>

#include "frame/analytics/tracked_url.h"
#include "product/identity.h"

namespace {

using orvane::OrvaneLocale;

TEST(Links, TrackedUrlAppendsTheQuery) {
    EXPECT_EQ(
        orvane::orvaneTrackedUrl(pelloran::kAppSpec, QStringLiteral("https://example.org/x"), QStringLiteral("footer")),
        QStringLiteral("https://example.org/x?utm_source=pelloran&utm_medium=footer&utm_campaign=v0.1.0"));
    // An address that already has a query gets "&".
    const QString withQuery = orvane::orvaneTrackedUrl(pelloran::kAppSpec, QStringLiteral("https://example.org/?a=1"),
                                                       QStringLiteral("about"));
    EXPECT_EQ(withQuery,
              QStringLiteral("https://example.org/?a=1&utm_source=pelloran&utm_medium=about&utm_campaign=v0.1.0"));
    // Values are query-component encoded.
    const QString odd =
        orvane::orvaneTrackedUrl(pelloran::kAppSpec, QStringLiteral("https://example.org/"), QStringLiteral("a b&c=d"));
    const QUrlQuery query(QUrl(odd).query());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("utm_medium"), QUrl::FullyDecoded), QStringLiteral("a b&c=d"));
    EXPECT_EQ(query.queryItems().size(), 3);
}

TEST(Links, FeedbackUrlPerLanguage) {
    const QString site = QStringLiteral("https://example.org");
    EXPECT_EQ(orvane::orvaneFeedbackUrl(OrvaneLocale::en, site), QStringLiteral("https://example.org/feedback/"));
    EXPECT_EQ(orvane::orvaneFeedbackUrl(OrvaneLocale::de, site), QStringLiteral("https://example.org/de/feedback/"));
    // Trailing slashes, however many, never double.
    EXPECT_EQ(orvane::orvaneFeedbackUrl(OrvaneLocale::en, site + QStringLiteral("//")),
              QStringLiteral("https://example.org/feedback/"));
    EXPECT_EQ(orvane::orvaneFeedbackUrl(OrvaneLocale::de, site + QStringLiteral("//")),
              QStringLiteral("https://example.org/de/feedback/"));
    EXPECT_EQ(orvane::orvaneFeedbackUrl(OrvaneLocale::ja), orvane::kMakerWebsite + QStringLiteral("/ja/feedback/"));
}

}  // namespace
