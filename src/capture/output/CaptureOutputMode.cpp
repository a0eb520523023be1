/*
 * Builds the two output modes that carry a payload and gives modes their analytics and trace
 * names.
 */
#include "capture/output/CaptureOutputMode.h"

#include "capture/output/CaptureOutputModes.h"

CaptureOutputMode CaptureOutputMode::ai(const AIAction& action) {
    return {Kind::ai, action, {}};
}

CaptureOutputMode CaptureOutputMode::upload(std::optional<CloudShareVisibility> visibility) {
    return {Kind::upload, {}, visibility};
}

QString CaptureOutputMode::analyticsName() const {
    return QString::fromLatin1(CaptureOutputModes::traits(kind).analyticsName);
}

// An upload with no visibility of its own reads "upload(default)"; modes without a payload use
// their analytics name.
QString CaptureOutputMode::description() const {
    if (kind == Kind::ai)
        return QStringLiteral("ai(%1)").arg(action.id);
    if (kind == Kind::upload)
        return QStringLiteral("upload(%1)").arg(visibility ? rawValue(*visibility) : QStringLiteral("default"));
    return analyticsName();
}
