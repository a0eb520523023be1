#pragma once

#include "ai/actions/AIActionRailCorner.h"
#include "ai/actions/ActionStore.h"

#include <QAbstractButton>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <optional>

class CaptureGlassSurfaceView;
class QLabel;
class QVBoxLayout;

// The symbol of an action's icon name at a point size; "sparkles" for a name the icon set does not
// know (a name typed into an older version, or one of another platform's symbols).
QPixmap actionSymbolImage(const QString& name, qreal pointSize, const QColor& tint, qreal dpr = 1.0);

// A button of the rail that knows whether the pointer is over it.
class AIActionRailHoverButton : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;
    bool isHovered() const { return hovered_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovered_ = false;
};

// One full-width row of the rail: icon, title and, for the first nine actions, the digit that runs it.
// Hover fills the row faintly; a click acts on release inside.
class AIActionRailRowButton : public AIActionRailHoverButton {
    Q_OBJECT
public:
    AIActionRailRowButton(const QString& title, const QString& symbol, const QString& shortcut, int width,
                          QWidget* parent = nullptr);
    QString shortcut() const { return shortcut_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColors();
    QString symbol_;
    QString shortcut_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* digit_ = nullptr;
};

// A square icon-only button of the rail (compact rows, the tab, the collapse button).
class AIActionRailIconButton : public AIActionRailHoverButton {
    Q_OBJECT
public:
    AIActionRailIconButton(const QString& symbol, int side, int iconSide, bool secondaryTint,
                           QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    int iconSide_;
    bool secondaryTint_;
};

// Where the rail goes beside a selection: outside on one side (full or compact), or, when neither
// fits, a small tab inside the selection with the expanded rail next to it.
struct AIActionRailPlacement {
    QRectF frame;
    std::optional<AIActionRailCorner> side;
    bool isCompact = false;
    std::optional<QRectF> tabFrame;
};

// The strip of AI action buttons shown beside a capture selection: one row per stored action (the
// first nine, with their digit), "Open in Chat", and "Add AI Action…" while there is no action. It
// never runs an action: clicks and digit keys hand the action to its owner. Coordinates of the
// placement are the owner's points with the origin at the bottom-left. Main thread only.
class AIActionRailView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* visibilityDidChangeNotification = "AIActionRailVisibilityDidChange";
    static constexpr const char* visibleKey = "ai_action_rail_visible";
    static constexpr const char* insideCollapsedKey = "ai_action_rail_inside_collapsed";
    static constexpr double tabSize = 36;

    explicit AIActionRailView(bool usesLightAppearance, QWidget* parent = nullptr);

    QList<AIAction> actions;
    bool isCompact = false;
    bool isCollapsible = false;
    bool isExpanded = true;
    bool isPresented() const { return presented_; }

    std::function<void(const AIAction&)> onActionTriggered;
    std::function<void()> onOpenChatRequested;
    std::function<void()> onManageActionsRequested;
    std::function<void()> onExpansionChanged;

    // The stored choice of showing the rail beside captures; none when never written.
    static std::optional<bool> savedVisibility();

    static AIActionRailPlacement placement(const QRectF& selection, const QRectF& screenFrame,
                                           const QList<QRectF>& obstacles, const QSizeF& fullSize,
                                           const QSizeF& compactSize, AIActionRailCorner insideCorner);
    QSizeF preferredSize(bool compact) const;
    void rebuildButtons();
    void setPresented(bool presented, bool animated);
    // The action at a 0-based index among the first nine, handed to onActionTriggered.
    void triggerAction(int index);

    void expandFromTab();
    void collapseToTab();
    // The rows of the current build, in order (the header and the tab are not rows).
    QList<QAbstractButton*> rowButtons() const;

private:
    void setExpanded(bool expanded);
    QWidget* makeHeader(int width);
    QAbstractButton* makeRow(const QString& title, const QString& symbol, const QString& shortcut, int width);

    bool usesLightAppearance_;
    bool presented_ = false;
    CaptureGlassSurfaceView* surface_;
    QVBoxLayout* stack_;
};
