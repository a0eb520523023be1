#pragma once

#include "ai/actions/ActionStore.h"
#include "core/AppPreferences.h"

#include <QString>
#include <optional>

// What a confirmed capture produces.
struct CaptureOutputMode {
    enum class Kind { ai, upload, chat, copy, save, edit };

    Kind kind = Kind::copy;
    AIAction action;                                // ai only
    std::optional<CloudShareVisibility> visibility; // upload only; none: the saved preference

    static CaptureOutputMode ai(const AIAction& action);
    static CaptureOutputMode upload(std::optional<CloudShareVisibility> visibility = std::nullopt);
    static CaptureOutputMode chat() { return {Kind::chat, {}, {}}; }
    static CaptureOutputMode copy() { return {Kind::copy, {}, {}}; }
    static CaptureOutputMode save() { return {Kind::save, {}, {}}; }
    static CaptureOutputMode edit() { return {Kind::edit, {}, {}}; }

    // True for the long outputs the user can stop (an AI answer, an upload): a newer capture or the
    // status HUD's discard cancels them. Every other output always finishes or tells the user why not.
    bool isStoppable() const { return kind == Kind::ai || kind == Kind::upload; }

    // "ai_action", "upload", "chat", "copy", "save", "edit".
    QString analyticsName() const;
    // For trace lines: the case and its payload ids (never a prompt).
    QString description() const;
};
