// Inline text editing of the capture overlay: texts and counter labels typed in place.
#include "capture/overlay/CaptureOverlayView.h"

#include "annotation/AnnotationInlineTextFieldFactory.h"
#include "annotation/AnnotationTextGeometry.h"

#include <QThread>

#include <cmath>

namespace {

// Returns the position of the first item with this id, or nullopt when the list has none, so a
// caller must test the result before indexing.
std::optional<int> indexOf(const QList<AnnotationItem>& items, const QUuid& id) {
    for (int i = 0; i < items.size(); ++i)
        if (items[i].id == id)
            return i;
    return std::nullopt;
}

bool isCounter(const AnnotationItem& item) {
    return item.geometry.kind() == AnnotationGeometry::Kind::counter;
}

// The frame a committed text takes for its string at that size, from its bottom-left origin.
QRectF committedTextFrame(const QString& text, double fontSize, const QPointF& origin) {
    // Measurements are rounded up before the margins go on: a string of 30.2 by 14.5 gets a frame
    // of 39 by 19. The width never falls below 20, so a very narrow string still has a frame of
    // that width.
    const QSizeF size = measureAnnotationText(text, annotationBoldFont(fontSize), false);
    return QRectF(origin.x(), origin.y(), std::max(std::ceil(size.width()) + 8, 20.0), std::ceil(size.height()) + 4);
}

} // namespace

AnnotationInlineTextField* CaptureOverlayView::activeTextField() const {
    return activeTextField_;
}

// Builds the rect in model space from the bottom-left origin and the field's size, then converts
// it whole, because the widget's position is its top-left corner and the height is needed to find
// it.
void CaptureOverlayView::placeTextField() {
    if (!activeTextField_ || !textOrigin_)
        return;
    const QSizeF size = activeTextField_->size();
    activeTextField_->move(toWidget(QRectF(*textOrigin_, size)).topLeft().toPoint());
}

// Counterpart of placeTextField. In the y-up model topLeft() has the smallest y, which is the
// bottom edge.
void CaptureOverlayView::takeTextOriginFromField() {
    // The field keeps its top edge when it grows; the text's origin is its bottom-left corner.
    if (activeTextField_ && textOrigin_)
        textOrigin_ = toModel(QRectF(activeTextField_->geometry())).topLeft();
}

void CaptureOverlayView::beginTextEditing(const std::optional<QString>& text, const std::optional<AnnotationItem>& item,
                                          const QPointF& point) {
    // An edit still open is committed first, while the members below still describe it;
    // overwriting them earlier would lose its item and index.
    commitTextEditing(false);
    textOrigin_ = point;
    currentEditingItem_ = item;
    currentEditingIndex_.reset();
    if (item) {
        const std::optional<int> index = indexOf(canvas_.items, item->id);
        if (index) {
            currentEditingIndex_ = index;
            if (isCounter(*item)) {
                // A counter stays on the canvas with a blank label while the field shows the text.
                // A text item leaves the list entirely, or it would be drawn beneath the field,
                // and the selection must not keep its id.
                canvas_.items[*index] = item->withCounterLabel(QString());
            } else {
                canvas_.items.removeAt(*index);
                canvas_.selectedItemId.reset();
            }
            redisplay();
        }
    }

    AnnotationInlineTextField* field = makeAnnotationInlineTextField(item, text, style_, this);
    const QSizeF fieldSize = field->size();
    // New text starts 4 left of the point and is centred on it vertically: a point at (100, 200)
    // with a field 24 high gives (96, 188).
    QPointF origin(point.x() - 4, point.y() - fieldSize.height() / 2);
    if (item && item->geometry.kind() == AnnotationGeometry::Kind::text) {
        origin = item->geometry.rect().topLeft(); // the frame's origin: its bottom-left corner in y-up
    } else if (item && isCounter(*item)) {
        // Places the field to the right of the counter's centre. At font size 60, a is 56 and b is
        // 27, so the field starts 79 from the centre; for small fonts the gap b counts as at least
        // 6.
        const double a = annotationRound(item->fontSize * 14 / 15);
        const double b = annotationRound(item->fontSize * 0.45);
        const QPointF c = item->geometry.center();
        origin = QPointF(c.x() + a + std::max(b, 6.0) - 4, c.y() - fieldSize.height() / 2);
    }
    textOrigin_ = origin;
    field->setParent(this);
    activeTextField_ = field;
    placeTextField();
    if (text) {
        // The field's signals are held back while the initial string goes in; sizing and origin
        // are brought up to date once, just below.
        const QSignalBlocker quiet(field);
        field->setStringValue(*text);
        field->selectAll();
    }
    field->sizeToFitText();
    takeTextOriginFromField();
    field->show();
    field->raise();
    field->setFocus(Qt::OtherFocusReason);
}

// Only insertNewline commits; any other command cancels, including one added to the enum later.
// Returning true reports each command as handled.
bool CaptureOverlayView::inlineTextFieldDoCommand(AnnotationInlineTextField*, Command command) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (command == Command::insertNewline)
        commitTextEditing(false);
    else
        cancelTextEditing();
    return true;
}

void CaptureOverlayView::inlineTextFieldDidEndEditing(AnnotationInlineTextField*) {
    Q_ASSERT(QThread::currentThread() == thread());
    // A press on the overlay never takes the focus (it commits through pointer handling), so this is
    // the window losing the keyboard.
    commitTextEditing(false);
}

void CaptureOverlayView::inlineTextFieldDidChange(AnnotationInlineTextField* field) {
    Q_ASSERT(QThread::currentThread() == thread());
    // A notification from a field that is no longer the active one must not move the current
    // text's origin.
    if (field != activeTextField_)
        return;
    field->sizeToFitText();
    takeTextOriginFromField();
}

// Common end of commit and cancel. The delegate and the pointer are cleared before hide(), since
// hiding a focused widget moves the focus and could report the end of editing again. Deletion is
// deferred because the field itself may be the caller.
void CaptureOverlayView::finishTextEditing() {
    if (activeTextField_) {
        AnnotationInlineTextField* field = activeTextField_;
        field->setDelegate(nullptr);
        activeTextField_ = nullptr;
        field->hide();
        field->deleteLater();
    }
    setFocus(Qt::OtherFocusReason);
    layoutChrome();
    redisplay();
}

void CaptureOverlayView::commitTextEditing(bool deselect) {
    if (!activeTextField_ || !textOrigin_)
        return;
    AnnotationInlineTextField* field = activeTextField_;
    field->setDelegate(nullptr);
    // The editing state is copied and reset before the canvas changes. With textOrigin_ empty, a
    // nested call returns at the guard above instead of committing twice.
    const QPointF origin = *textOrigin_;
    textOrigin_.reset();
    const std::optional<AnnotationItem> edited = currentEditingItem_;
    const std::optional<int> editedIndex = currentEditingIndex_;
    currentEditingItem_.reset();
    currentEditingIndex_.reset();
    // A string of spaces counts as empty: new text then adds nothing, an existing text is removed
    // and a counter gets an empty label.
    const QString text = field->stringValue().trimmed();

    std::optional<AnnotationItem> result;
    if (edited && isCounter(*edited)) {
        result = edited->withCounterLabel(text);
    } else if (!text.isEmpty() && !edited) {
        AnnotationItem item(
            QUuid::createUuid(), AnnotationGeometry::text(text, committedTextFrame(text, style_.fontSize, origin)),
            style_.color, 4, style_.fontSize, 1, 0, AnnotationArrowStyle::straight, AnnotationTextStyle::plain,
            style_.textBackgroundColor, style_.textStrokeColor, style_.textStrokeWidth, QString());
        result = item;
    } else if (!text.isEmpty() && edited) {
        // pointSizeF() is -1 for a font sized in pixels; the item then keeps its own font size.
        const double fieldSize = field->annotationFont().pointSizeF();
        const double fontSize = fieldSize > 0 ? fieldSize : edited->fontSize;
        AnnotationItem item = *edited;
        item.fontSize = fontSize;
        if (field->textColor())
            item.color = *field->textColor();
        item.textBackgroundColor = field->textBackgroundColor();
        // The frame is measured again for the trimmed string at the final size. The id is
        // unchanged, as item is a copy of the edited one.
        item.geometry = AnnotationGeometry::text(text, committedTextFrame(text, fontSize, origin));
        result = item;
    }

    if (edited && isCounter(*edited)) {
        // The original label goes back first, so updateItem starts from the item as it was before
        // editing, not from the blanked one. An unchanged label skips the update.
        AnnotationCanvas::replaceItem(*edited, canvas_.items);
        if (*result != *edited)
            canvas_.updateItem(*result);
        canvas_.selectedItemId = result->id;
        syncPropertiesBar(result);
    } else if (edited) {
        // Puts the original back at its old place in the list, limited to the current end: index 3
        // with two items left becomes 2.
        const int at = editedIndex ? std::min(*editedIndex, int(canvas_.items.size())) : int(canvas_.items.size());
        canvas_.items.insert(at, *edited);
        if (!result) {
            // An emptied text is removed through the canvas after its return to the list, rather
            // than simply left out of it.
            canvas_.removeItem(edited->id);
            syncPropertiesBar(std::nullopt);
        } else {
            canvas_.updateItem(*result);
            canvas_.selectedItemId = result->id;
            syncPropertiesBar(result);
        }
    } else if (result) {
        canvas_.add(*result);
        syncPropertiesBar(result);
    }
    // Runs last so that it overrides the selection made by the branches above.
    if (deselect) {
        canvas_.selectedItemId.reset();
        syncPropertiesBar(std::nullopt);
    }
    finishTextEditing();
}

// Restores the original directly in the list, without add or updateItem, and selects it again.
// Text that was new has no original, so nothing remains of it.
void CaptureOverlayView::cancelTextEditing() {
    if (!activeTextField_)
        return;
    activeTextField_->setDelegate(nullptr);
    textOrigin_.reset();
    if (currentEditingItem_) {
        const AnnotationItem item = *currentEditingItem_;
        if (isCounter(item)) {
            AnnotationCanvas::replaceItem(item, canvas_.items);
        } else {
            const int count = int(canvas_.items.size());
            const int at = currentEditingIndex_ ? std::min(*currentEditingIndex_, count) : count;
            canvas_.items.insert(at, item);
        }
        canvas_.selectedItemId = item.id;
        syncPropertiesBar(item);
        currentEditingItem_.reset();
        currentEditingIndex_.reset();
    }
    finishTextEditing();
}
