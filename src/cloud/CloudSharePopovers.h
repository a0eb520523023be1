#pragma once

#include "platform/Appearance.h"
#include "ui/PopoverWindow.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>

enum class CloudShareVisibility;

// What an upload button shows instead of uploading when something must happen first (signing in):
// an icon, a title, a message and one action button that answers Return. Each show builds fresh
// content and closes a popover still open; the action closes the popover before it runs.
class CloudShareRequirementPopover {
public:
    explicit CloudShareRequirementPopover(QWidget* owner);
    void show(const QString& title, const QString& message, const QString& actionTitle, QWidget* anchor,
              std::function<void()> action);
    PopoverWindow* popover() const { return popover_; }

private:
    QPointer<PopoverWindow> popover_;
};

// The content of the requirement popover (300 × 120).
class CloudShareRequirementViewController : public QWidget {
    Q_OBJECT
public:
    CloudShareRequirementViewController(const QString& title, const QString& message, const QString& actionTitle,
                                        QWidget* parent = nullptr);
    std::function<void()> onAction;
    void actionClicked();
};

// One choice of the visibility chooser: symbol, title and detail on a row that lights up under the
// pointer and acts as a button (a release outside it selects nothing).
class CloudUploadVisibilityRow : public QPushButton {
    Q_OBJECT
public:
    CloudUploadVisibilityRow(const QString& symbol, const QString& title, const QString& detail, bool isDefault,
                             QWidget* parent = nullptr);
    QString detailText() const { return detail_; }
    bool isHovered() const { return hovered_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString symbol_;
    QString detail_;
    bool hovered_ = false;
};

// The content of the visibility chooser (280 × 156): the public-link and private rows, the default one
// marked " · Default", and a link to the setting that changes the default.
class CloudUploadVisibilityViewController : public QWidget {
    Q_OBJECT
public:
    explicit CloudUploadVisibilityViewController(CloudShareVisibility defaultVisibility, QWidget* parent = nullptr);
    std::function<void(CloudShareVisibility)> onSelect;
    std::function<void()> onOpenSettings;
    void openSettingsClicked();
};

// Lets the user pick, for one upload, a public link (copied at once) or a private upload.
class CloudUploadVisibilityPopover {
public:
    explicit CloudUploadVisibilityPopover(QWidget* owner);
    void show(QWidget* anchor, std::function<void(CloudShareVisibility)> onSelect,
              std::function<void()> onOpenSettings);
    PopoverWindow* popover() const { return popover_; }

private:
    QPointer<PopoverWindow> popover_;
};
