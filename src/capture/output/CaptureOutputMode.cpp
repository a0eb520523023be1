#include "capture/output/CaptureOutputMode.h"

CaptureOutputMode CaptureOutputMode::ai(const AIAction& action) {
    return {Kind::ai, action, {}};
}

CaptureOutputMode CaptureOutputMode::upload(std::optional<CloudShareVisibility> visibility) {
    return {Kind::upload, {}, visibility};
}

QString CaptureOutputMode::analyticsName() const {
    switch (kind) {
    case Kind::ai:
        return QStringLiteral("ai_action");
    case Kind::upload:
        return QStringLiteral("upload");
    case Kind::chat:
        return QStringLiteral("chat");
    case Kind::copy:
        return QStringLiteral("copy");
    case Kind::save:
        return QStringLiteral("save");
    case Kind::edit:
        return QStringLiteral("edit");
    }
    return {};
}

QString CaptureOutputMode::description() const {
    if (kind == Kind::ai)
        return QStringLiteral("ai(%1)").arg(action.id);
    if (kind == Kind::upload)
        return QStringLiteral("upload(%1)").arg(visibility ? rawValue(*visibility) : QStringLiteral("default"));
    return analyticsName();
}
