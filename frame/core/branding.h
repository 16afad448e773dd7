// The maker's web presence, shared by every product of the frame.
#pragma once

#include <QString>

namespace orvane {

// Base of the feedback pages and the link in the about dialog.
inline const QString kMakerWebsite = QStringLiteral("https://orvane.app");
// How the site is named inside running text ("Feedback on orvane.app").
inline const QString kMakerSiteName = QStringLiteral("orvane.app");

}  // namespace orvane
