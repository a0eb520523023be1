#pragma once

#include "capture/engine/CaptureFrame.h"
#include "capture/engine/ScrollingCaptureStartMode.h"

#include <QFuture>
#include <QImage>
#include <QList>
#include <QRectF>
#include <functional>
#include <optional>

class QObject;
class QScreen;
struct CaptureEditorHandOff;
struct CaptureOverlayResult;
struct IntelligentCaptureResult;
struct OriginatingApplication;
enum class CaptureSelectionMode;
enum class CaptureKind;

// One stage of a capture that lives in a room above the engine (an overlay or the scrolling session):
// the object, owned by the parent the factory was given, and what puts it on screen. The engine
// registers the object for its busy guard before it calls show, so a stage that closes at once never
// leaves a stale entry.
struct CaptureStage {
    QObject* object = nullptr;
    std::function<void()> show;
};

// How the engine builds the stages it starts. The selection overlay, the intelligent overlay and the
// scrolling picker and session sit above the engine, so the application installs these at launch
// (RoomWiring::connect); a kind without a factory is traced and not opened.
struct CaptureStageFactories {
    using Close = std::function<void()>;
    using SelectionCapture = std::function<void(const CaptureOverlayResult&)>;
    using IntelligentCapture = std::function<void(const IntelligentCaptureResult&)>;
    using ScrollingStart = std::function<void(QScreen* screen, const QRectF& rect, ScrollingCaptureStartMode mode)>;
    using ScrollingFinish = std::function<void(const QImage& image, double scale)>;

    // Gets the windows a kind of capture shows ready while the screens are grabbed; the engine shows
    // the stage once the future has finished, and the UI thread answers events meanwhile.
    std::function<QFuture<void>(CaptureKind kind)> readyWindows;
    std::function<CaptureStage(const QList<CaptureFrame>& frames, CaptureSelectionMode mode, Close onClose,
                               SelectionCapture onCapture, QObject* parent)>
        selection;
    std::function<CaptureStage(const QList<CaptureFrame>& frames,
                               const std::optional<OriginatingApplication>& originating, Close onClose,
                               IntelligentCapture onCapture, QObject* parent)>
        intelligent;
    std::function<CaptureStage(const QList<CaptureFrame>& frames, Close onClose, ScrollingStart onStart,
                               QObject* parent)>
        scrollingPicker;
    std::function<CaptureStage(QScreen* screen, const QRectF& rect, ScrollingCaptureStartMode mode, Close onClose,
                               ScrollingFinish onOpenEditor, QObject* parent)>
        scrollingSession;
    // The screenshot editor window for a hand-off: answers its controller (owned by `parent`, shown
    // already) and calls `onClose` once after its window closed; nullptr when none could be made.
    std::function<QObject*(const CaptureEditorHandOff& handOff, Close onClose, QObject* parent)> editor;
};
