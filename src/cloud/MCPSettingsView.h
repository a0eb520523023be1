#pragma once

#include "platform/TaskHandle.h"
#include "platform/UserFacingError.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class PushButton;
class QPushButton;
class SettingsPane;
class SystemLabel;

// The MCP pane: the cloud's remote MCP address with a Copy button, a card whose text and button follow
// the cloud sign-in (sign in, or manage connections on the web site) and a link to the setup guide.
// The program runs no MCP server of its own: this pane only shows, copies and links.
class MCPSettingsView : public QWidget {
    Q_OBJECT
public:
    enum class HeroAction { signIn, manageConnections };
    static QString rawValue(HeroAction action);
    static std::optional<HeroAction> heroActionFromRawValue(const QString& raw);
    // The address shown and copied: the MCP host with the path "/mcp".
    static QString serverURL();
    static constexpr qint64 copyResetMs = 1600;

    explicit MCPSettingsView(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {610, 420}; }

    void refreshHero();
    void heroButtonClicked();
    void copyServerURL();
    void openGuide();

    HeroAction heroAction() const { return heroAction_; }
    SystemLabel* heroDetailLabel() const { return heroDetailLabel_; }
    PushButton* heroButton() const { return heroButton_; }
    QPushButton* copyURLButton() const { return copyURLButton_; }
    // How a failed sign-in start is shown (an alert on this view's window by default).
    void setAlertPresenterForTesting(std::function<void(const QString&, const QString&)> presenter);

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<> resetCopyTitle(QPointer<MCPSettingsView> self, CancellationToken token);

    SettingsPane* pane_ = nullptr;
    SystemLabel* heroTitleLabel_ = nullptr;
    SystemLabel* heroDetailLabel_ = nullptr;
    PushButton* heroButton_ = nullptr;
    QPushButton* copyURLButton_ = nullptr;
    HeroAction heroAction_ = HeroAction::signIn;
    TaskHandle copyResetTask_;
    std::function<void(const QString&, const QString&)> alertPresenter_;
};
