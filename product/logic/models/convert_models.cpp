#include "product/logic/models/convert_models.h"

namespace pelloran {

QString toName(ConvertMode mode) {
    return mode == ConvertMode::fromWebp ? QStringLiteral("fromWebp") : QStringLiteral("toWebp");
}

QString toName(OutputFormat format) {
    return format == OutputFormat::jpg ? QStringLiteral("jpg") : QStringLiteral("png");
}

QString toName(ConvertPhase phase) {
    return phase == ConvertPhase::busy ? QStringLiteral("busy") : QStringLiteral("idle");
}

ConvertMode convertModeFromName(const QString& name) {
    return name == QLatin1String("fromWebp") ? ConvertMode::fromWebp : ConvertMode::toWebp;
}

OutputFormat outputFormatFromName(const QString& name) {
    return name == QLatin1String("jpg") ? OutputFormat::jpg : OutputFormat::png;
}

void OutcomeMap::set(const ConvertOutcome& outcome) {
    auto it = index_.constFind(outcome.inputPath);
    if (it != index_.constEnd()) {
        items_[*it] = outcome;
        return;
    }
    index_.insert(outcome.inputPath, items_.size());
    items_.append(outcome);
}

const ConvertOutcome* OutcomeMap::find(const QString& inputPath) const {
    auto it = index_.constFind(inputPath);
    return it == index_.constEnd() ? nullptr : &items_[*it];
}

ConvertState ConvertState::copyWith(const Changes& c) const {
    ConvertState next = *this;
    if (c.files) next.files = *c.files;
    if (c.mode) next.mode = *c.mode;
    if (c.format) next.format = *c.format;
    if (c.jpgQuality) next.jpgQuality = *c.jpgQuality;
    if (c.outcomes) next.outcomes = *c.outcomes;
    if (c.phase) next.phase = *c.phase;
    if (c.stripMetadata) next.stripMetadata = *c.stripMetadata;
    if (c.includeSubfolders) next.includeSubfolders = *c.includeSubfolders;
    if (c.skipLarger) next.skipLarger = *c.skipLarger;
    if (c.keepDates) next.keepDates = *c.keepDates;
    if (c.progress) next.progress = *c.progress;
    return next;
}

}  // namespace pelloran
