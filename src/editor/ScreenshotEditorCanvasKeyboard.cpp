// The editor canvas's keys, its copy and paste of annotations and the inline field in which texts and
// counter labels are typed. Undo, redo, upload and cancel answer to the user's capture-overlay
// shortcuts, read at every key press, so the editor and the overlay share their keys.
#include "editor/ScreenshotEditorCanvasView.h"

#include "annotation/AnnotationClipboard.h"
#include "annotation/AnnotationInlineTextFieldFactory.h"
#include "annotation/AnnotationToolCatalog.h"
#include "core/Hotkeys.h"
#include "editor/ScreenshotEditorDocument.h"
#include "platform/KeyCodeMap.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QUuid>
#include <cmath>

namespace {

constexpr Qt::KeyboardModifiers kShortcutModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

bool isCounter(const AnnotationItem& item) {
    return item.geometry.kind() == AnnotationGeometry::Kind::counter;
}

std::optional<int> indexOf(const QList<AnnotationItem>& items, const QUuid& id) {
    for (int i = 0; i < items.size(); ++i)
        if (items[i].id == id)
            return i;
    return std::nullopt;
}

bool isArrow(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

bool isDelete(int key) {
    return key == Qt::Key_Backspace || key == Qt::Key_Delete;
}

QPointF arrowOffset(int key, Qt::KeyboardModifiers modifiers) {
    const double step = (modifiers & Qt::ShiftModifier) ? 10 : 1;
    switch (key) {
    case Qt::Key_Left:
        return {-step, 0};
    case Qt::Key_Right:
        return {step, 0};
    case Qt::Key_Down:
        return {0, -step}; // y grows upwards
    default:
        return {0, step};
    }
}

} // namespace

bool ScreenshotEditorCanvasView::matchesShortcut(const char* name, int qtKey, Qt::KeyboardModifiers modifiers) const {
    const std::optional<KeyboardShortcut> current = Hotkeys::shortcut(QString::fromLatin1(name));
    if (!current)
        return false; // a cleared shortcut never matches
    const std::optional<KeyboardShortcut> pressed = KeyCodeMap::fromQt(qtKey, modifiers & kShortcutModifiers);
    return pressed && *pressed == *current;
}

std::optional<int> ScreenshotEditorCanvasView::aiActionIndex(const QString& text, Qt::KeyboardModifiers modifiers,
                                                             bool cropMode) {
    if (cropMode || (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return std::nullopt;
    if (text.size() != 1 || !text[0].isDigit())
        return std::nullopt;
    const int digit = text[0].digitValue();
    if (digit < 1 || digit > 9)
        return std::nullopt;
    return digit - 1;
}

void ScreenshotEditorCanvasView::keyPressEvent(QKeyEvent* event) {
    if (handleKey(event->key(), event->modifiers(), event->text()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

bool ScreenshotEditorCanvasView::handleKey(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    const bool crop = activeTool_ == ScreenshotEditorTool::crop;
    if (matchesShortcut("captureOverlay.undo", key, modifiers)) {
        if (!crop)
            undo();
        return true;
    }
    if (matchesShortcut("captureOverlay.redo", key, modifiers)) {
        if (!crop)
            redo();
        return true;
    }
    if (matchesShortcut("captureOverlay.upload", key, modifiers)) {
        if (onUpload)
            onUpload();
        return true;
    }
    if (modifiers & Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_C:
            copySelectionOrOutput();
            return true;
        case Qt::Key_V:
            pasteAnnotation();
            return true;
        case Qt::Key_S:
            if (onSave)
                onSave();
            return true;
        case Qt::Key_D:
            if (const std::optional<AnnotationItem> item = document_.canvas.selectedItem()) {
                const ScreenshotEditorDocumentState before = snapshot();
                const AnnotationItem copy = item->duplicated(12, -12);
                document_.canvas.items.append(copy);
                document_.canvas.selectedItemId = copy.id;
                recordUndoState(before);
                notifySelection();
                update();
                return true;
            }
            break; // nothing selected: the key goes on down the table
        default:
            break;
        }
    }
    if (handleSelectionKey(key, modifiers))
        return true;
    if (matchesShortcut("captureOverlay.cancel", key, modifiers)) {
        cancel();
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (crop)
            applyCrop();
        else if (onDone)
            onDone();
        return true;
    }
    if (const std::optional<KeyboardShortcut> pressed = KeyCodeMap::fromQt(key, modifiers & kShortcutModifiers)) {
        const AnnotationKeyShortcut annotationKey{pressed->carbonKeyCode,
                                                  AnnotationToolCatalog::shortcutModifiers(modifiers)};
        const std::optional<AnnotationTool> tool = AnnotationToolCatalog::matchingShortcut(
            annotationKey, [](const QString& name) -> std::optional<AnnotationKeyShortcut> {
                const std::optional<KeyboardShortcut> s = Hotkeys::shortcut(name);
                if (!s)
                    return std::nullopt;
                return AnnotationKeyShortcut{s->carbonKeyCode, s->carbonModifiers};
            });
        if (tool) {
            selectTool(editorTool(*tool));
            return true;
        }
    }
    if (const std::optional<int> index = aiActionIndex(text, modifiers, crop)) {
        if (onAIActionShortcut)
            onAIActionShortcut(*index);
        return true;
    }
    return false;
}

bool ScreenshotEditorCanvasView::handleSelectionKey(int key, Qt::KeyboardModifiers modifiers) {
    if (!isDelete(key) && !isArrow(key))
        return false;
    if (watermarkSelected_ && watermarkFrame()) {
        const ScreenshotEditorDocumentState before = snapshot();
        if (isDelete(key)) {
            document_.presentation.watermark.isEnabled = false;
            watermarkSelected_ = false;
        } else {
            const QPointF d = arrowOffset(key, modifiers);
            document_.setWatermarkCenter(watermarkFrame()->translated(d.x(), d.y()));
        }
        recordUndoState(before);
        presentationChanged();
        return true;
    }
    const std::optional<AnnotationItem> selected = document_.canvas.selectedItem();
    if (!selected)
        return false;
    const ScreenshotEditorDocumentState before = snapshot();
    if (isDelete(key)) {
        document_.canvas.items.removeIf([&](const AnnotationItem& item) { return item.id == selected->id; });
        document_.canvas.selectedItemId.reset();
    } else {
        const QPointF d = arrowOffset(key, modifiers);
        AnnotationCanvas::replaceItem(selected->offsetBy(d.x(), d.y()), document_.canvas.items);
    }
    recordUndoState(before);
    notifySelection();
    update();
    return true;
}

void ScreenshotEditorCanvasView::cancel() {
    if (activeTool_ == ScreenshotEditorTool::select) {
        if (watermarkSelected_) {
            watermarkSelected_ = false;
            update();
        } else if (document_.canvas.selectedItem()) {
            document_.canvas.selectedItemId.reset();
            notifySelection();
            update();
        } else if (onCloseRequested) {
            onCloseRequested();
        }
        return;
    }
    draft_.reset();
    selectTool(ScreenshotEditorTool::select);
}

void ScreenshotEditorCanvasView::copySelectionOrOutput() {
    if (const std::optional<AnnotationItem> item = document_.canvas.selectedItem())
        annotationClipboardCopy(*item);
    else if (onCopy)
        onCopy();
}

void ScreenshotEditorCanvasView::pasteAnnotation() {
    const std::optional<AnnotationItem> item = annotationClipboardPaste();
    if (!item)
        return; // images and text on the clipboard are not pasted into the editor
    const ScreenshotEditorDocumentState before = snapshot();
    document_.canvas.items.append(*item);
    document_.canvas.selectedItemId = item->id;
    recordUndoState(before);
    notifySelection();
    update();
}

// MARK: inline text

void ScreenshotEditorCanvasView::placeTextField() {
    if (!activeTextField_ || !textOrigin_)
        return;
    // The field's frame origin is its bottom-left corner in canvas points.
    const QPointF origin = document_.canvasPoint(*textOrigin_);
    const QPointF bottomLeft = widgetPoint(origin);
    activeTextField_->move(
        QPoint(int(std::lround(bottomLeft.x())), int(std::lround(bottomLeft.y() - activeTextField_->height()))));
}

void ScreenshotEditorCanvasView::takeTextOriginFromField() {
    if (!activeTextField_ || !textOrigin_)
        return;
    const QRect g = activeTextField_->geometry();
    textOrigin_ = imagePoint(canvasPoint(QPointF(g.left(), g.top() + g.height())));
}

void ScreenshotEditorCanvasView::beginTextEditing(const std::optional<QString>& text,
                                                  const std::optional<AnnotationItem>& item, const QPointF& q) {
    commitTextEditing(false);
    gestureState_ = snapshot();
    textOrigin_ = q;
    currentEditingItem_ = item;
    currentEditingIndex_.reset();
    AnnotationCanvas& annotations = document_.canvas;
    if (item) {
        if (const std::optional<int> index = indexOf(annotations.items, item->id)) {
            currentEditingIndex_ = index;
            if (isCounter(*item)) {
                annotations.items[*index] = item->withCounterLabel(QString());
            } else {
                annotations.items.removeAt(*index);
                annotations.selectedItemId.reset();
            }
        }
    }
    update();

    AnnotationInlineTextField* field = makeAnnotationInlineTextField(item, text, style, this);
    field->setParent(this);
    activeTextField_ = field;
    const double fieldHeight = field->height() / magnification_;
    if (item && isCounter(*item)) {
        const double f = item->fontSize;
        const QPointF c = item->geometry.center();
        const QPointF right(c.x() + std::round(f * 14 / 15) + std::max(std::round(f * 0.45), 6.0) - 4, c.y());
        const QPointF canvas = document_.canvasPoint(right);
        textOrigin_ = imagePoint(QPointF(canvas.x(), canvas.y() - fieldHeight / 2));
    } else if (item) {
        textOrigin_ = item->geometry.rect().topLeft(); // the frame's bottom-left corner, y up
    } else {
        const QPointF c = document_.canvasPoint(q);
        textOrigin_ = imagePoint(QPointF(c.x() - 4, c.y() - fieldHeight / 2));
    }
    if (text) {
        const QSignalBlocker quiet(field);
        field->setStringValue(*text);
        field->selectAll();
    }
    field->sizeToFitText();
    placeTextField();
    field->show();
    field->raise();
    field->setFocus(Qt::OtherFocusReason);
}

void ScreenshotEditorCanvasView::finishTextEditing() {
    if (AnnotationInlineTextField* field = activeTextField_) {
        field->setDelegate(nullptr);
        activeTextField_ = nullptr;
        field->hide();
        field->deleteLater();
    }
    setFocus(Qt::OtherFocusReason);
}

void ScreenshotEditorCanvasView::commitTextEditing(bool deselect) {
    if (!activeTextField_ || !textOrigin_)
        return;
    AnnotationInlineTextField* field = activeTextField_;
    field->setDelegate(nullptr);
    const QPointF origin = *textOrigin_;
    textOrigin_.reset();
    const std::optional<AnnotationItem> edited = currentEditingItem_;
    const std::optional<int> editedIndex = currentEditingIndex_;
    currentEditingItem_.reset();
    currentEditingIndex_.reset();
    const QString text = field->stringValue().trimmed();
    AnnotationCanvas& annotations = document_.canvas;

    const std::optional<AnnotationItem> result = committedTextItem(*field, text, edited, style, origin);
    if (edited && !isCounter(*edited)) {
        // The edited item goes back where it was, then takes its new text or leaves.
        const int at =
            editedIndex ? std::min(*editedIndex, int(annotations.items.size())) : int(annotations.items.size());
        annotations.items.insert(at, *edited);
        if (!result)
            annotations.items.removeIf([&](const AnnotationItem& i) { return i.id == edited->id; });
    }
    if (result && edited) {
        AnnotationCanvas::replaceItem(*result, annotations.items);
        annotations.selectedItemId = result->id;
    } else if (result) {
        annotations.items.append(*result);
        annotations.selectedItemId = result->id;
    } else if (edited) {
        annotations.selectedItemId.reset();
    }
    if (deselect)
        annotations.selectedItemId.reset();
    finishTextEditing();
    commitGestureUndoState();
    notifySelection();
    update();
}

void ScreenshotEditorCanvasView::cancelTextEditing() {
    if (!activeTextField_)
        return;
    activeTextField_->setDelegate(nullptr);
    textOrigin_.reset();
    AnnotationCanvas& annotations = document_.canvas;
    if (currentEditingItem_) {
        const AnnotationItem item = *currentEditingItem_;
        if (isCounter(item)) {
            AnnotationCanvas::replaceItem(item, annotations.items);
        } else {
            const int count = int(annotations.items.size());
            annotations.items.insert(currentEditingIndex_ ? std::min(*currentEditingIndex_, count) : count, item);
        }
        annotations.selectedItemId = item.id;
    }
    currentEditingItem_.reset();
    currentEditingIndex_.reset();
    gestureState_.reset();
    finishTextEditing();
    notifySelection();
    update();
}

bool ScreenshotEditorCanvasView::inlineTextFieldDoCommand(AnnotationInlineTextField*, Command command) {
    if (command == Command::insertNewline)
        commitTextEditing(false);
    else
        cancelTextEditing();
    return true;
}

void ScreenshotEditorCanvasView::inlineTextFieldDidEndEditing(AnnotationInlineTextField*) {
    // A press on the canvas took the focus: that press only ends editing (and then deselects).
    if (QGuiApplication::mouseButtons() & Qt::LeftButton)
        textEditingEndedByPress_ = true;
    commitTextEditing(false);
}

void ScreenshotEditorCanvasView::inlineTextFieldDidChange(AnnotationInlineTextField* field) {
    if (field != activeTextField_)
        return;
    // The field grows to the right and keeps its bottom-left corner.
    const QPoint bottomLeft = field->geometry().bottomLeft();
    field->sizeToFitText();
    field->move(bottomLeft.x(), bottomLeft.y() - field->height() + 1);
    takeTextOriginFromField();
}
