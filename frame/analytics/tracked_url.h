// Addresses of the maker's pages, tagged so the site can tell which product and place a visit came from.
#pragma once

#include <QString>

#include "frame/core/app_identity.h"
#include "frame/core/branding.h"
#include "frame/core/locale.h"

namespace orvane {

// url + ("?" or "&") + utm_source=<product id>&utm_medium=<medium>&utm_campaign=v<version>.
QString orvaneTrackedUrl(const AppSpec& app, const QString& url, const QString& medium);

// The feedback page of the maker's site in a language: <site>/feedback/ for English,
// <site>/<code>/feedback/ otherwise; trailing slashes of the site address are dropped first.
QString orvaneFeedbackUrl(OrvaneLocale locale, const QString& website = kMakerWebsite);

}  // namespace orvane
