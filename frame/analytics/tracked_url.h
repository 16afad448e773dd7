// Addresses of the maker's pages, tagged so the site can tell which product and place a visit came from.
#pragma once

#include <QString>

#include "frame/app/locale.h"
#include "frame/branding.h"

namespace orvane {

// url + ("?" or "&") + utm_source=<product id>&utm_medium=<medium>&utm_campaign=v<version>.
QString orvaneTrackedUrl(const QString& url, const QString& medium);

// The feedback page of the maker's site in a language: <site>/feedback/ for English,
// <site>/<code>/feedback/ otherwise; trailing slashes of the site address are dropped first.
QString orvaneFeedbackUrl(OrvaneLocale locale, const QString& website = kMakerWebsite);

}  // namespace orvane
