#pragma once

#include "annotation/AnnotationCanvas.h"
#include "annotation/AnnotationCounterSequence.h"
#include "annotation/AnnotationDraft.h"
#include "annotation/AnnotationHandles.h"
#include "annotation/AnnotationInlineTextField.h"
#include "annotation/AnnotationStyle.h"
#include "annotation/AnnotationTool.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <optional>

class AnnotationStyleChange;
class QWidget;

// What the annotation editor needs of the view it edits in: repaints, the chrome following the
// selected item, the widget that hosts the inline text field, and the conversion between the model's
// y-up points and the widget's y-down coordinates.
class CaptureAnnotationEditorHost {
public:
    virtual void annotationsNeedDisplay() = 0;
    virtual void annotationItemsNeedDisplay(const std::optional<AnnotationItem>& a,
                                            const std::optional<AnnotationItem>& b) = 0;
    // The properties bar follows the selected item (none: the active tool).
    virtual void annotationSelectionChanged(const std::optional<AnnotationItem>& item) = 0;
    virtual void annotationChromeNeedsLayout() = 0;
    virtual QWidget* textFieldHost() = 0;
    virtual QRectF widgetRect(const QRectF& modelRect) const = 0;
    virtual QRectF modelRect(const QRectF& widgetRect) const = 0;

protected:
    ~CaptureAnnotationEditorHost() = default;
};

// The annotation-editing role of a screen's overlay: the active tool and style, the annotations with
// their history and selection, the draft being drawn, the counter sequence and the inline text field
// in which texts and counter labels are typed. Every point is in the screen's points (origin
// bottom-left). The view routes the pointer and keys here and draws what this holds.
class CaptureAnnotationEditor : private AnnotationInlineTextFieldDelegate {
public:
    enum class HistoryStep { undo, redo };

    CaptureAnnotationEditor(CaptureAnnotationEditorHost& host, const AnnotationStyle& style);
    ~CaptureAnnotationEditor();

    AnnotationTool tool() const { return tool_; }
    const AnnotationStyle& style() const { return style_; }
    std::optional<double> opacity() const { return opacity_; }
    const AnnotationCounterSequence& counterSequence() const { return counterSequence_; }
    const AnnotationCanvas& canvas() const { return canvas_; }
    AnnotationCanvas& canvas() { return canvas_; }
    const std::optional<AnnotationDraft>& draft() const { return draft_; }
    AnnotationInlineTextField* activeTextField() const { return activeTextField_; }
    std::optional<QPointF> textOrigin() const { return textOrigin_; }
    // The next counter's number: the override the user chose, else one past the highest.
    int nextCounterValue() const;

    // Another screen took the selection: the annotations go with it.
    void clear();

    // Tools and styles. A selected filled rectangle's opacity becomes the current one.
    void setTool(AnnotationTool tool);
    void takeOpacityFrom(const std::optional<AnnotationItem>& item);
    // True when the change altered the selected item (which was repainted).
    bool applyStyleChange(const AnnotationStyleChange& change);
    void applyHistory(HistoryStep step);

    // Selection of items.
    void selectItem(const AnnotationItem& item);
    // True when an item was selected.
    bool deselect();
    bool removeSelectedItem();
    // Moves the selected item; nothing without one.
    bool nudgeSelectedItem(double dx, double dy);
    // Copies the selected item to the annotation clipboard; false without one.
    bool copySelectedItem() const;
    // The annotation on the clipboard, added; nothing when there is none.
    std::optional<AnnotationItem> paste();

    // Gestures, in the order the pointer makes them.
    AnnotationItem placeCounter(const QPointF& p);
    void beginDraft(const QPointF& p);
    // The draft's item for the current point; answers the previous one so it can be repainted.
    std::optional<AnnotationItem> updateDraft(const QPointF& p, Qt::KeyboardModifiers modifiers);
    bool hasDraft() const { return draft_.has_value(); }
    // The draft's item, added when it is worth keeping; the draft ends either way.
    std::optional<AnnotationItem> finishDraft();
    // A selected item dragged by a handle (resize) or its body from where it was at the press: the live
    // item replaces it and both are repainted; false when the item is gone.
    bool dragItem(const AnnotationItem& initial, std::optional<AnnotationHandle> handle, bool shift, double dx,
                  double dy);
    // The end of such a drag: one history step from the initial item to the final one.
    void finishItemDrag(const AnnotationItem& initial, std::optional<AnnotationHandle> handle, bool shift, double dx,
                        double dy);

    // Inline text editing of texts and counter labels.
    void beginTextEditing(const std::optional<QString>& text, const std::optional<AnnotationItem>& item,
                          const QPointF& point);
    void commitTextEditing(bool deselect);
    void cancelTextEditing();
    // The field, placed again after the view moved or resized.
    void placeTextField();

private:
    bool inlineTextFieldDoCommand(AnnotationInlineTextField* field, Command command) override;
    void inlineTextFieldDidEndEditing(AnnotationInlineTextField* field) override;
    void inlineTextFieldDidChange(AnnotationInlineTextField* field) override;
    void takeTextOriginFromField();
    void finishTextEditing();

    CaptureAnnotationEditorHost& host_;
    AnnotationTool tool_ = AnnotationTool::select;
    AnnotationStyle style_;
    std::optional<double> opacity_;
    AnnotationCounterSequence counterSequence_;
    AnnotationCanvas canvas_;
    std::optional<AnnotationDraft> draft_;
    std::optional<AnnotationItem> currentEditingItem_;
    std::optional<int> currentEditingIndex_;
    QPointer<AnnotationInlineTextField> activeTextField_;
    std::optional<QPointF> textOrigin_;
};
