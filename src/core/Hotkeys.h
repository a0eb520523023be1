#pragma once

#include "platform/KeyCodeMap.h"

#include <QString>
#include <QStringList>
#include <optional>

// Every shortcut of the program by name: five global hot keys that start captures from anywhere, and
// fifteen "captureOverlay." keys of the capture overlay and the editor, which the program stores itself
// in the recorder's JSON form so one recorder control edits both kinds.
namespace Hotkeys {
inline constexpr const char* capture = "capture";
inline constexpr const char* windowCapture = "windowCapture";
inline constexpr const char* areaCapture = "areaCapture";
inline constexpr const char* fullScreenCapture = "fullScreenCapture";
inline constexpr const char* intelligentCapture = "intelligentCapture";
inline constexpr const char* overlayPrefix = "captureOverlay.";
inline constexpr const char* didChangeNotification = "Glintframe_shortcutDidChange";
inline constexpr const char* overlayKeyPrefix = "Glintframe_CaptureEditorShortcut_";
inline constexpr const char* overlayDefaultVersionKeyPrefix = "Glintframe_CaptureEditorShortcutDefaultVersion_";
inline constexpr const char* copyName = "captureOverlay.copy";

QStringList globalNames();
QStringList overlayNames();
bool isOverlayName(const QString& name);

std::optional<KeyboardShortcut> shortcut(const QString& name);
std::optional<KeyboardShortcut> defaultShortcut(const QString& name);
void setShortcut(std::optional<KeyboardShortcut> shortcut, const QString& name);
void resetShortcut(const QString& name);

// Declares every name with its default to the recorder; safe to call more than once.
void declareNames();
} // namespace Hotkeys
