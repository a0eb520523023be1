// Keyboard of the capture overlay: the named overlay shortcuts, the built-in editing keys and the
// digits that run AI actions.
#include "capture/overlay/CaptureOverlayView.h"

#include "ai/actions/AIActionRailView.h"

#include "annotation/AnnotationToolCatalog.h"
#include "core/Hotkeys.h"

#include <QKeyEvent>

namespace {

// Maps key presses to overlay actions. keyPressEvent hands the key to handleKey, which tests its
// cases in a fixed order and stops at the first that takes the key; true means consumed, and false
// passes the event on to QWidget. Cancel, undo, redo and the editing keys work without a region,
// while outputs, tool shortcuts and digits need a usable one. Named shortcuts are looked up
// through Hotkeys at each press.
bool matches(const char* name, const std::optional<KeyboardShortcut>& pressed) {
    // Both sides need a value before they are compared, so a key that has no shortcut form, or a
    // name with no shortcut set, matches nothing.
    if (!pressed)
        return false;
    const std::optional<KeyboardShortcut> current = Hotkeys::shortcut(QString::fromLatin1(name));
    return current && *current == *pressed;
}

} // namespace

// Converts the pressed key and each shortcut found by name to the same key code and modifier pair,
// so the catalog can compare them. Expects modifiers already reduced to the four that count, as
// handleKey passes them.
std::optional<AnnotationTool> CaptureOverlayView::matchingToolShortcut(int qtKey,
                                                                       Qt::KeyboardModifiers modifiers) const {
    const std::optional<KeyboardShortcut> pressed = KeyCodeMap::fromQt(qtKey, modifiers);
    if (!pressed)
        return std::nullopt;
    const AnnotationKeyShortcut key{pressed->carbonKeyCode, AnnotationToolCatalog::shortcutModifiers(modifiers)};
    return AnnotationToolCatalog::matchingShortcut(
        key, [](const QString& name) -> std::optional<AnnotationKeyShortcut> {
            const std::optional<KeyboardShortcut> s = Hotkeys::shortcut(name);
            if (!s)
                return std::nullopt;
            return AnnotationKeyShortcut{s->carbonKeyCode, s->carbonModifiers};
        });
}

bool CaptureOverlayView::handleKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text) {
    // Keys are swallowed while the flash runs, so none can change the canvas or deliver a second
    // capture before the pending one goes out.
    if (isFlashing_)
        return true;
    // Only Shift, Ctrl, Alt and Super take part; keypad and lock states never do.
    const Qt::KeyboardModifiers relevant =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const std::optional<KeyboardShortcut> pressed = KeyCodeMap::fromQt(qtKey, relevant);

    if (matches("captureOverlay.cancel", pressed)) {
        cancelOperation();
        return true;
    }
    if (matches("captureOverlay.undo", pressed)) {
        applyCanvasHistory(HistoryStep::undo);
        return true;
    }
    if (matches("captureOverlay.redo", pressed)) {
        applyCanvasHistory(HistoryStep::redo);
        return true;
    }
    // Tests for Ctrl alone being among the modifiers, so Ctrl+Shift+C takes this path too unless a
    // named shortcut above claimed it.
    const bool command = relevant & Qt::ControlModifier;
    if (command && qtKey == Qt::Key_C) {
        copyAction();
        return true;
    }
    if (command && qtKey == Qt::Key_V) {
        pasteAnnotation();
        return true;
    }
    const bool editingText = editor_.activeTextField() != nullptr;
    // The removal stands last in the condition so that it runs only for a delete key outside text
    // editing. With nothing removed, the key goes on to the checks below.
    if ((qtKey == Qt::Key_Backspace || qtKey == Qt::Key_Delete) && !editingText && editor_.removeSelectedItem()) {
        syncPropertiesBar(std::nullopt);
        layoutChrome();
        redisplay();
        return true;
    }
    if ((qtKey == Qt::Key_Left || qtKey == Qt::Key_Right || qtKey == Qt::Key_Up || qtKey == Qt::Key_Down) &&
        !editingText) {
        const double step = (relevant & Qt::ShiftModifier) ? 10 : 1;
        const double dx = qtKey == Qt::Key_Left ? -step : qtKey == Qt::Key_Right ? step : 0;
        const double dy = qtKey == Qt::Key_Down ? -step : qtKey == Qt::Key_Up ? step : 0; // y grows upwards
        // When no item could be nudged, the arrow key stays available to the shortcuts below.
        if (editor_.nudgeSelectedItem(dx, dy)) {
            redisplay();
            return true;
        }
    }
    if (!region_.hasUsableRegion())
        return false;
    if (matches("captureOverlay.copy", pressed) || matches("captureOverlay.confirm", pressed)) {
        finishCapture(CaptureOutputMode::copy());
        return true;
    }
    if (matches("captureOverlay.save", pressed)) {
        finishCapture(CaptureOutputMode::save());
        return true;
    }
    if (matches("captureOverlay.upload", pressed)) {
        upload(std::nullopt);
        return true;
    }
    if (!editingText) {
        if (const std::optional<AnnotationTool> tool = matchingToolShortcut(qtKey, relevant)) {
            // Pressing the key of the tool already in use switches back to select, so each tool
            // key works as a toggle.
            const AnnotationTool chosen =
                (*tool == AnnotationTool::select || *tool == editor_.tool()) ? AnnotationTool::select : *tool;
            selectTool(chosen);
            return true;
        }
    }
    bool isNumber = false;
    const int n = text.trimmed().toInt(&isNumber);
    // Exactly one character from 1 to 9 is accepted: "3" triggers index 2, while "0" and "12" fall
    // through.
    if (isNumber && text.size() == 1 && n >= 1 && n <= 9) {
        // The rail's first nine actions answer to the digits.
        aiActionRailView_->triggerAction(n - 1);
        return true;
    }
    return false;
}

void CaptureOverlayView::keyPressEvent(QKeyEvent* event) {
    if (handleKey(event->key(), event->modifiers(), event->text()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}
