#pragma once

#include "ai/providers/AIChatContext.h"
#include "history/AIChatMessage.h"
#include "history/AIChatSession.h"
#include "history/HistoryStore.h"

#include <QHash>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <optional>

class AIChatAttachmentTrayView;
class AIChatComposerTextView;
class AIChatConversation;
class AIChatModelPickerView;
class AIChatSidebarView;
class AIChatTranscriptModel;
class AIChatTranscriptView;
class PopoverWindow;
class QAction;
class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;

// The chat window: the sidebar of stored chats beside the conversation (transcript, composer with its
// tray, model chip, status line and send/stop button). It draws an AIChatConversation and forwards
// the user's input to it. Made and kept by AIChatManager; never shown again once closed.
class AIChatWindowController final : public QMainWindow {
    Q_OBJECT
public:
    AIChatWindowController(const AIChatContext& context, std::optional<HistoryStore> store,
                           std::optional<AIChatSession> session = std::nullopt,
                           std::optional<QList<AIChatMessage>> messages = std::nullopt, QWidget* parent = nullptr);
    ~AIChatWindowController() override;

    void present();
    void startConversation(const AIChatContext& context);
    void loadSession(const AIChatContext& context, const AIChatSession& session, const QList<AIChatMessage>& messages);
    void startNewChat();
    void send();
    void showModelOptions();
    void showAttachMenu();
    void attachFromLocalFiles();
    void attachFromHistory();

    // Run once when the window closes.
    std::function<void()> onClose;
    // Chooses image files for "Add from Local Files…" (tests replace the dialog).
    static std::function<QStringList(QWidget* parent)>& fileChooser();

    AIChatConversation* conversation() const { return conversation_; }
    AIChatTranscriptView* transcript() const { return transcript_; }
    AIChatSidebarView* sidebar() const { return sidebar_; }
    AIChatComposerTextView* composer() const { return composer_; }
    AIChatAttachmentTrayView* attachmentTray() const { return tray_; }
    AIChatModelPickerView* modelChip() const { return chip_; }
    QPushButton* submitButton() const { return submit_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* attachmentWarningLabel() const { return warning_; }
    QWidget* emptyState() const;
    QAction* newChatAction() const { return newChat_; }
    PopoverWindow* modelOptionsPopover() const;
    PopoverWindow* historyPickerPopover() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildLayout();
    QWidget* buildComposer();
    void refreshChrome();
    void refreshAttachmentTray();
    void reloadSidebar();
    void showStoredSessions();
    void updateSubmitState();
    void applySending(bool sending);
    void applyStatus();
    void focusComposer();
    void applyAppearance();

    AIChatConversation* conversation_;
    AIChatTranscriptModel* model_;
    AIChatTranscriptView* transcript_ = nullptr;
    AIChatSidebarView* sidebar_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QStackedWidget* transcriptStack_ = nullptr;
    QWidget* composerSurface_ = nullptr;
    AIChatComposerTextView* composer_ = nullptr;
    AIChatAttachmentTrayView* tray_ = nullptr;
    AIChatModelPickerView* chip_ = nullptr;
    QToolButton* attach_ = nullptr;
    QPushButton* submit_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* warning_ = nullptr;
    QAction* newChat_ = nullptr;
    QPointer<PopoverWindow> modelPopover_;
    QPointer<PopoverWindow> historyPopover_;
    // The stored chats the sidebar lists, read again only once the history has changed: with thousands
    // of chats that read is most of what choosing one, or saving a turn, would otherwise cost.
    QList<AIChatSession> storedSessions_;
    // The tray's thumbnail of each waiting image, decoded once on the pool and kept while the image
    // waits. Keyed by where the image's bytes lie: the entry holds the bytes, so that place is theirs.
    struct TrayThumbnail {
        QByteArray source;
        QImage image;
        bool decoded = false;
    };
    void decodeThumbnail(const QByteArray& source);
    void showTrayLoading();
    QHash<const char*, TrayThumbnail> trayThumbnails_;
    // Pending position of each image the tray shows, in tray order (images that do not decode are left
    // out of the tray).
    QList<int> trayPositions_;
    int intakeLoading_ = 0;      // images being read from the clipboard or files
    int thumbnailsDecoding_ = 0; // waiting images whose thumbnail is not decoded yet
    bool storedSessionsStale_ = true;
    bool readingStoredSessions_ = false;
    bool closed_ = false;
};
