/*
 * Holds the annotations of a capture while they are drawn, selected, restyled and typed, and tells
 * the host what to repaint. Lasting changes go through the canvas's add, update and remove calls,
 * while live drags and open text edits alter the items provisionally and are settled at the end. A
 * drawn shape goes from beginDraft through updateDraft to finishDraft, and a drag from repeated
 * dragItem calls to finishItemDrag. Text editing starts in beginTextEditing, which takes the
 * edited text out of the canvas or blanks the counter's label, and ends in a commit or cancel that
 * puts the item back. Code that touches the items in between has to allow for that.
 */
#include "capture/overlay/CaptureAnnotationEditor.h"

#include "annotation/AnnotationClipboard.h"
#include "annotation/AnnotationColorPreferences.h"
#include "annotation/AnnotationInlineTextFieldFactory.h"
#include "annotation/AnnotationStyleChange.h"
#include "annotation/AnnotationTextGeometry.h"
#include "annotation/AnnotationToolTraits.h"

#include <QThread>
#include <QUuid>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

bool isMosaic(const std::optional<AnnotationItem>& item) {
    return item && item->geometry.kind() == AnnotationGeometry::Kind::mosaic;
}

bool isCounter(const AnnotationItem& item) {
    return item.geometry.kind() == AnnotationGeometry::Kind::counter;
}

// Texts and strokes keep matching sizes: the size menu of one picks the other.
double fontSizeForStrokeWidth(double w) {
    // Matches exact sizes; any other width gets 18, just as any other font size gets 4 below. A
    // custom size therefore does not survive a trip through both functions.
    if (w == 2)
        return 14;
    if (w == 6)
        return 24;
    if (w == 10)
        return 32;
    return 18;
}

double strokeWidthForFontSize(double f) {
    if (f == 14)
        return 2;
    if (f == 24)
        return 6;
    if (f == 32)
        return 10;
    return 4;
}

std::optional<int> indexOf(const QList<AnnotationItem>& items, const QUuid& id) {
    for (int i = 0; i < items.size(); ++i)
        if (items[i].id == id)
            return i;
    return std::nullopt;
}

// The frame a committed text takes for its string at that size, from its bottom-left origin.
AnnotationItem draggedItem(const AnnotationItem& initial, std::optional<AnnotationHandle> handle, bool shift, double dx,
                           double dy) {
    // Works from the item as it was at the press, so dx and dy are the whole distance since then,
    // not the step since the last move. Without a handle the item is moved, not resized.
    return handle ? AnnotationHandles::resize(initial, *handle, shift, dx, dy) : initial.offsetBy(dx, dy);
}

} // namespace

CaptureAnnotationEditor::CaptureAnnotationEditor(CaptureAnnotationEditorHost& host, const AnnotationStyle& style)
    : host_(host), style_(style) {}

CaptureAnnotationEditor::~CaptureAnnotationEditor() {
    // The field is a child of the host's widget and can outlive this editor, so it must not keep a
    // pointer back to it. If the widget tree went first, the QPointer is already null.
    if (activeTextField_)
        activeTextField_->setDelegate(nullptr);
}

int CaptureAnnotationEditor::nextCounterValue() const {
    return counterSequence_.nextValueOverride ? *counterSequence_.nextValueOverride
                                              : AnnotationCounterSequence::nextValue(canvas_.items);
}

void CaptureAnnotationEditor::clear() {
    // Only the canvas and the draft are renewed; the tool, the style and a chosen counter number
    // stay.
    canvas_ = AnnotationCanvas();
    draft_.reset();
}

// MARK: tools and styles

void CaptureAnnotationEditor::setTool(AnnotationTool tool) {
    tool_ = tool;
    // The opacity has a value only under a tool with an opacity setting, and choosing such a tool
    // starts it at fully opaque again.
    if (AnnotationToolTraits::of(tool).setting == AnnotationToolSetting::opacity)
        opacity_ = 1.0;
    else
        opacity_.reset();
}

void CaptureAnnotationEditor::takeOpacityFrom(const std::optional<AnnotationItem>& item) {
    if (item && item->geometry.kind() == AnnotationGeometry::Kind::filledRect)
        opacity_ = item->opacity;
}

bool CaptureAnnotationEditor::applyStyleChange(const AnnotationStyleChange& change) {
    // A copy taken before anything changes; the selected item, if there is one, decides below
    // whether this is about a mosaic, and the active tool decides otherwise.
    const std::optional<AnnotationItem> selected = canvas_.selectedItem();
    const bool mosaicContext =
        selected ? isMosaic(selected) : AnnotationToolTraits::of(tool_).setting == AnnotationToolSetting::pixelSize;
    change.apply(style_, mosaicContext);
    using K = AnnotationStyleChange::Kind;
    switch (change.kind()) {
    case K::strokeWidth:
        // The matching size is written straight into style_ and not sent as a second change, so
        // the two sizes cannot keep setting each other. For a mosaic the font size is left alone.
        if (!mosaicContext)
            style_.fontSize = fontSizeForStrokeWidth(change.numberValue());
        break;
    case K::opacity:
        opacity_ = change.numberValue();
        break;
    case K::fontSize:
        style_.strokeWidth = strokeWidthForFontSize(change.numberValue());
        break;
    case K::color:
        if (change.colorValue())
            AnnotationColorPreferences::rememberLastColor(*change.colorValue());
        break;
    default:
        break;
    }
    // A change the field accepts can alter its size, so the origin is read back from where the
    // field now stands.
    if (activeTextField_ && change.apply(*activeTextField_))
        takeTextOriginFromField();
    // The item under edit is held outside the canvas's own copy, so text changes are applied to it
    // here as well; a commit or cancel puts back this held version.
    if (currentEditingItem_ &&
        (change.kind() == K::fontSize || change.kind() == K::color || change.kind() == K::textBackgroundColor ||
         change.kind() == K::textStrokeColor || change.kind() == K::textStrokeWidth)) {
        if (std::optional<AnnotationItem> changed = change.apply(*currentEditingItem_))
            currentEditingItem_ = changed;
    }
    if (selected) {
        // An empty result means the change does not suit the selected item. The code then goes on,
        // so a counter value can still set the next number.
        if (std::optional<AnnotationItem> changed = change.apply(*selected)) {
            canvas_.updateItem(*changed);
            host_.annotationsNeedDisplay();
            return true;
        }
    }
    if (change.kind() == K::counterValue) {
        const int value = std::max(change.integerValue(), 1);
        // The override is kept only while it differs from the automatic number. With 3 as the
        // highest counter, choosing 4 clears it and choosing 10 stores it; values below 1 become
        // 1.
        if (value == AnnotationCounterSequence::nextValue(canvas_.items))
            counterSequence_.nextValueOverride.reset();
        else
            counterSequence_.nextValueOverride = value;
    }
    return false;
}

void CaptureAnnotationEditor::applyHistory(HistoryStep step) {
    // While a text is being edited it is missing from the canvas, so it has to be put back before
    // the history moves.
    if (activeTextField_)
        commitTextEditing(false);
    if (step == HistoryStep::undo)
        canvas_.undo();
    else
        canvas_.redo();
}

// MARK: selection of items

void CaptureAnnotationEditor::selectItem(const AnnotationItem& item) {
    canvas_.selectedItemId = item.id;
}

bool CaptureAnnotationEditor::deselect() {
    if (!canvas_.selectedItem())
        return false;
    canvas_.selectedItemId.reset();
    return true;
}

bool CaptureAnnotationEditor::removeSelectedItem() {
    // A counter being edited stays in the canvas and can still be selected, so removal is refused
    // while the field is open; otherwise it could vanish under its own edit.
    if (activeTextField_ || !canvas_.selectedItem())
        return false;
    canvas_.removeSelectedItem();
    return true;
}

bool CaptureAnnotationEditor::nudgeSelectedItem(double dx, double dy) {
    const std::optional<AnnotationItem> item = canvas_.selectedItem();
    if (!item)
        return false;
    const AnnotationItem moved = item->offsetBy(dx, dy);
    // Unlike a drag, each nudge goes through updateItem right away, as there is no closing call to
    // do it later.
    canvas_.updateItem(moved);
    host_.annotationItemsNeedDisplay(item, moved);
    return true;
}

bool CaptureAnnotationEditor::copySelectedItem() const {
    const std::optional<AnnotationItem> item = canvas_.selectedItem();
    if (!item)
        return false;
    annotationClipboardCopy(*item);
    return true;
}

std::optional<AnnotationItem> CaptureAnnotationEditor::paste() {
    const std::optional<AnnotationItem> item = annotationClipboardPaste();
    if (item)
        canvas_.add(*item);
    return item;
}

// MARK: gestures

AnnotationItem CaptureAnnotationEditor::placeCounter(const QPointF& p) {
    const int number = counterSequence_.nextValueOverride.value_or(AnnotationCounterSequence::nextValue(canvas_.items));
    AnnotationItem counter(QUuid::createUuid(), AnnotationGeometry::counter(number, p), style_.color, 4,
                           style_.counterFontSize, 1, 0, AnnotationArrowStyle::straight, AnnotationTextStyle::plain,
                           std::nullopt, std::nullopt, 2, QString());
    canvas_.add(counter);
    if (counterSequence_.nextValueOverride) {
        // After a counter is placed, the chosen numbering goes on from it: with 5 as the highest
        // and 2 chosen, this one is 2 and the override becomes 3, not 6. Once it meets the
        // automatic number it is dropped. The INT_MAX test avoids signed overflow.
        const int next = std::max(number == INT_MAX ? number : number + 1, 1);
        if (next == AnnotationCounterSequence::nextValue(canvas_.items))
            counterSequence_.nextValueOverride.reset();
        else
            counterSequence_.nextValueOverride = next;
    }
    return counter;
}

void CaptureAnnotationEditor::beginDraft(const QPointF& p) {
    draft_ = AnnotationDraft::begin(tool_, p, style_);
}

std::optional<AnnotationItem> CaptureAnnotationEditor::updateDraft(const QPointF& p, Qt::KeyboardModifiers modifiers) {
    // Call this only between beginDraft and finishDraft, since draft_ is dereferenced; hasDraft()
    // tells whether one is active. The old item is copied before the update so the caller can
    // repaint the area it leaves.
    const std::optional<AnnotationItem> before = draft_->item;
    draft_->update(p, modifiers, style_, opacity_, 1, std::nullopt, AnnotationArrowStyle::straight);
    return before;
}

std::optional<AnnotationItem> CaptureAnnotationEditor::finishDraft() {
    // Gives nothing when no draft is active or when the draft has no item to commit; the canvas is
    // then untouched.
    const std::optional<AnnotationItem> item = draft_ ? draft_->itemToCommit() : std::nullopt;
    if (item)
        canvas_.add(*item);
    draft_.reset();
    return item;
}

bool CaptureAnnotationEditor::dragItem(const AnnotationItem& initial, std::optional<AnnotationHandle> handle,
                                       bool shift, double dx, double dy) {
    const AnnotationItem live = draggedItem(initial, handle, shift, dx, dy);
    // Swaps the live item in without going through updateItem, so the many moves of one drag do
    // not each become a history step.
    const std::optional<AnnotationItem> previous = canvas_.replaceItem(live);
    if (!previous)
        return false;
    host_.annotationItemsNeedDisplay(previous, live);
    return true;
}

void CaptureAnnotationEditor::finishItemDrag(const AnnotationItem& initial, std::optional<AnnotationHandle> handle,
                                             bool shift, double dx, double dy) {
    const AnnotationItem finalItem = draggedItem(initial, handle, shift, dx, dy);
    // The initial item goes back first, so that updateItem sees the change from the press to the
    // release and not just from the last live position.
    canvas_.replaceItem(initial);
    canvas_.updateItem(finalItem);
}

// MARK: inline text editing

void CaptureAnnotationEditor::placeTextField() {
    if (!activeTextField_ || !textOrigin_)
        return;
    const QSizeF size = activeTextField_->size();
    // textOrigin_ is in model points with y upwards, so the host converts the whole rectangle: the
    // widget's top-left corner depends on the field's height as well as on the origin.
    activeTextField_->move(host_.widgetRect(QRectF(*textOrigin_, size)).topLeft().toPoint());
}

void CaptureAnnotationEditor::takeTextOriginFromField() {
    // The field keeps its top edge when it grows; the text's origin is its bottom-left corner.
    if (activeTextField_ && textOrigin_)
        textOrigin_ = host_.modelRect(QRectF(activeTextField_->geometry())).topLeft();
}

void CaptureAnnotationEditor::beginTextEditing(const std::optional<QString>& text,
                                               const std::optional<AnnotationItem>& item, const QPointF& point) {
    // There is one field at a time; an edit still open is committed before its state is
    // overwritten below.
    commitTextEditing(false);
    textOrigin_ = point;
    currentEditingItem_ = item;
    currentEditingIndex_.reset();
    if (item) {
        const std::optional<int> index = indexOf(canvas_.items, item->id);
        if (index) {
            // The place in the list is remembered so that an edited text returns between the same
            // neighbours.
            currentEditingIndex_ = index;
            // A counter stays visible without its label, which the field now shows, while a text
            // is taken out entirely. Both write to the list directly, leaving the history calls to
            // the commit.
            if (isCounter(*item)) {
                canvas_.items[*index] = item->withCounterLabel(QString());
            } else {
                canvas_.items.removeAt(*index);
                canvas_.selectedItemId.reset();
            }
            host_.annotationsNeedDisplay();
        }
    }

    AnnotationInlineTextField* field = makeAnnotationInlineTextField(item, text, style_, this);
    const QSizeF fieldSize = field->size();
    // For a new text the field is centred vertically on the click and starts 4 points to its left:
    // a click at y 100 with a field 20 high gives y 90.
    QPointF origin(point.x() - 4, point.y() - fieldSize.height() / 2);
    if (item && item->geometry.kind() == AnnotationGeometry::Kind::text) {
        origin = item->geometry.rect().topLeft(); // the frame's origin: its bottom-left corner in y-up
    } else if (item && isCounter(*item)) {
        const double a = annotationRound(item->fontSize * 14 / 15);
        const double b = annotationRound(item->fontSize * 0.45);
        const QPointF c = item->geometry.center();
        // Puts the field to the right of the counter, level with its centre. At font size 60, a is
        // 56 and b is 27, so it starts 56 + 27 - 4 = 79 points from the centre; for small counters
        // b counts as at least 6.
        origin = QPointF(c.x() + a + std::max(b, 6.0) - 4, c.y() - fieldSize.height() / 2);
    }
    textOrigin_ = origin;
    // In Qt, setParent moves a widget to its new parent's corner and hides it, so placing and
    // showing the field have to come after this.
    field->setParent(host_.textFieldHost());
    activeTextField_ = field;
    placeTextField();
    if (text) {
        // Signals are blocked while the existing text is filled in, so it is not reported as
        // typing; the sizing is done explicitly just below.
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

bool CaptureAnnotationEditor::inlineTextFieldDoCommand(AnnotationInlineTextField*, Command command) {
    Q_ASSERT(QThread::currentThread() == host_.textFieldHost()->thread());
    // Any command other than a new line abandons the edit.
    if (command == Command::insertNewline)
        commitTextEditing(false);
    else
        cancelTextEditing();
    return true;
}

void CaptureAnnotationEditor::inlineTextFieldDidEndEditing(AnnotationInlineTextField*) {
    Q_ASSERT(QThread::currentThread() == host_.textFieldHost()->thread());
    // A press on the overlay never takes the focus (it commits through pointer handling), so this is
    // the window losing the keyboard.
    commitTextEditing(false);
}

void CaptureAnnotationEditor::inlineTextFieldDidChange(AnnotationInlineTextField* field) {
    Q_ASSERT(QThread::currentThread() == host_.textFieldHost()->thread());
    // A late notice from a field that has already been replaced must not move the current text's
    // origin.
    if (field != activeTextField_)
        return;
    field->sizeToFitText();
    takeTextOriginFromField();
}

void CaptureAnnotationEditor::finishTextEditing() {
    if (activeTextField_) {
        AnnotationInlineTextField* field = activeTextField_;
        // The delegate goes first because hiding a focused field takes its focus away, which could
        // otherwise report the end of editing again.
        field->setDelegate(nullptr);
        activeTextField_ = nullptr;
        field->hide();
        // This can run inside a call from the field itself, such as a key command, so the deletion
        // waits for the event loop.
        field->deleteLater();
    }
    host_.textFieldHost()->setFocus(Qt::OtherFocusReason);
    host_.annotationChromeNeedsLayout();
    host_.annotationsNeedDisplay();
}

void CaptureAnnotationEditor::commitTextEditing(bool deselect) {
    if (!activeTextField_ || !textOrigin_)
        return;
    AnnotationInlineTextField* field = activeTextField_;
    field->setDelegate(nullptr);
    const QPointF origin = *textOrigin_;
    // The editing state is moved into locals and cleared before the canvas and host are called, so
    // a nested commit finds no origin and returns at the top.
    textOrigin_.reset();
    const std::optional<AnnotationItem> edited = currentEditingItem_;
    const std::optional<int> editedIndex = currentEditingIndex_;
    currentEditingItem_.reset();
    currentEditingIndex_.reset();
    const QString text = field->stringValue().trimmed();

    const std::optional<AnnotationItem> result = committedTextItem(*field, text, edited, style_, origin);

    if (edited && isCounter(*edited)) {
        // The labelled counter replaces the blanked one first; updateItem follows only if
        // something changed, so an edit without effect adds no history step. This branch relies on
        // committedTextItem returning an item for a counter, even for an empty label.
        AnnotationCanvas::replaceItem(*edited, canvas_.items);
        if (*result != *edited)
            canvas_.updateItem(*result);
        canvas_.selectedItemId = result->id;
        host_.annotationSelectionChanged(result);
    } else if (edited) {
        // The list may be shorter than when editing began, so the index is capped: 5 in a list of
        // 3 becomes 3, which appends.
        const int at = editedIndex ? std::min(*editedIndex, int(canvas_.items.size())) : int(canvas_.items.size());
        // The old text goes back before it is removed or updated, so those calls find it in the
        // list and start from its earlier state. An edit that leaves no item removes the text.
        canvas_.items.insert(at, *edited);
        if (!result) {
            canvas_.removeItem(edited->id);
            host_.annotationSelectionChanged(std::nullopt);
        } else {
            canvas_.updateItem(*result);
            canvas_.selectedItemId = result->id;
            host_.annotationSelectionChanged(result);
        }
    } else if (result) {
        // A new text is left unselected, so that the next click with the text or counter tool starts the
        // next item instead of only taking the selection away (and the keys then reaching the tools).
        canvas_.add(*result);
        canvas_.selectedItemId.reset();
        host_.annotationSelectionChanged(std::nullopt);
    }
    // Runs last because the branches above select an edited item that survives.
    if (deselect) {
        canvas_.selectedItemId.reset();
        host_.annotationSelectionChanged(std::nullopt);
    }
    finishTextEditing();
}

void CaptureAnnotationEditor::cancelTextEditing() {
    if (!activeTextField_)
        return;
    activeTextField_->setDelegate(nullptr);
    textOrigin_.reset();
    // Puts the held item back and selects it without updateItem, since nothing is to be recorded.
    // A new text has no such item, so cancelling it simply drops what was typed.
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
        host_.annotationSelectionChanged(item);
        currentEditingItem_.reset();
        currentEditingIndex_.reset();
    }
    finishTextEditing();
}
