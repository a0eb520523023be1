#pragma once

#include "ai/actions/AIActionRailCorner.h"
#include "ai/actions/ActionStore.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <optional>

class CaptureGlassSurfaceView;
class QVBoxLayout;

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

private:
    void setExpanded(bool expanded);

    bool usesLightAppearance_;
    bool presented_ = false;
    CaptureGlassSurfaceView* surface_;
    QVBoxLayout* stack_;
};
