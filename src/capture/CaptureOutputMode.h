#pragma once

#include "ai/actions/ActionStore.h"
#include "app/AppPreferences.h"

#include <QString>
#include <optional>

// What a confirmed capture turns into: an AI action on it, an upload for a share link (with the
// visibility chosen on the toolbar, or none for the saved one), the chat window, the clipboard, a
// saved file or the screenshot editor.
struct CaptureOutputMode {
    enum class Kind { ai, upload, chat, copy, save, edit };

    Kind kind = Kind::copy;
    std::optional<AIAction> action;                    // ai only
    std::optional<CloudShareVisibility> visibility;    // upload only; none = the saved choice

    static CaptureOutputMode ai(const AIAction& a) { return {Kind::ai, a, std::nullopt}; }
    static CaptureOutputMode upload(std::optional<CloudShareVisibility> v) { return {Kind::upload, std::nullopt, v}; }
    static CaptureOutputMode chat() { return {Kind::chat, std::nullopt, std::nullopt}; }
    static CaptureOutputMode copy() { return {Kind::copy, std::nullopt, std::nullopt}; }
    static CaptureOutputMode save() { return {Kind::save, std::nullopt, std::nullopt}; }
    static CaptureOutputMode edit() { return {Kind::edit, std::nullopt, std::nullopt}; }

    // The case name with its payload, as trace lines show it: "ai(Summarise)", "upload(link)", "copy".
    QString description() const {
        switch (kind) {
        case Kind::ai:
            return QStringLiteral("ai(%1)").arg(action ? action->name : QString());
        case Kind::upload:
            return QStringLiteral("upload(%1)").arg(visibility ? rawValue(*visibility) : QStringLiteral("nil"));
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
};
