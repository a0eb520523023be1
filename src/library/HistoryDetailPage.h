#pragma once

#include "history/AIChatSession.h"
#include "history/CaptureActionRecord.h"
#include "history/CaptureSession.h"

#include <QImage>
#include <QList>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

// Where the detail page finds a capture's files: the picture comes from the cached copy, else from the
// exported file; the rows show each file for what it is.
struct HistoryDetailFiles {
    std::optional<QString> imagePath;       // what the preview and the image buttons use
    std::optional<QString> historyCopyPath; // the cached copy, when it still exists
    std::optional<QString> exportedPath;    // the saved file, whether or not it still exists
    static HistoryDetailFiles of(const CaptureSession& session);
};

// The picture of the detail page. The file is decoded on the thread pool at the size shown: a tall
// scrolling capture decoded in full would stall the window.
class HistoryScreenshotPreview final : public QWidget {
    Q_OBJECT
public:
    explicit HistoryScreenshotPreview(const std::optional<QString>& path, QWidget* parent = nullptr);
    // What the preview says when it has no picture: no file, or a file that does not decode.
    QString messageText() const;
    bool hasImage() const { return !image_.isNull(); }
    bool isLoading() const { return loading_; }
    static constexpr int decodePixels = 2000;
    static QString unreadableMessage() { return QStringLiteral("This image could not be read."); }
    static QString missingMessage() {
        return QStringLiteral("The cached screenshot was cleared by your history retention setting.");
    }

Q_SIGNALS:
    void loaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateHeight();
    void buildEmptyState();
    void showEmptyState();
    QImage image_;
    QWidget* emptyState_ = nullptr;
    QLabel* emptySymbol_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyMessage_ = nullptr;
    bool loading_ = false;
    bool unreadable_ = false;
};

// The detail page of one capture: its buttons, picture, facts, recognised text, AI results, chats and
// files. Built from the stored values; the browser rebuilds it when the capture changes.
class HistoryDetailPage final : public QWidget {
    Q_OBJECT
public:
    HistoryDetailPage(const CaptureSession& session, const QList<CaptureActionRecord>& actions,
                      const QList<AIChatSession>& chats, QWidget* parent = nullptr);
    // The page before the capture's AI results and chats are read (a read may wait for the history):
    // it says they are loading until showRelated() gives them.
    explicit HistoryDetailPage(const CaptureSession& session, QWidget* parent = nullptr);
    void showRelated(const QList<CaptureActionRecord>& actions, const QList<AIChatSession>& chats);
    bool isLoadingRelated() const { return loadingNote_ != nullptr; }
    static QString loadingRelatedText() { return QStringLiteral("Loading AI results…"); }

    HistoryScreenshotPreview* preview() const { return preview_; }
    QPushButton* openButton() const { return openButton_; }
    QPushButton* copyButton() const { return copyButton_; }
    QPushButton* revealButton() const { return revealButton_; }
    QPushButton* deleteButton() const { return deleteButton_; }

Q_SIGNALS:
    void openInEditorRequested();
    void copyImageRequested();
    void revealRequested();
    void deleteRequested();
    void copyRecognizedTextRequested();
    void openChatRequested(const QString& chatID);

private:
    QWidget* makeActionsRow(bool hasFile);
    QWidget* makeDetails(const CaptureSession& session, const HistoryDetailFiles& files);
    QWidget* makeRecognizedText(const CaptureSession& session);
    QWidget* makeActionCard(const CaptureActionRecord& record);
    QWidget* makeChatCard(const AIChatSession& chat);
    QWidget* makeFiles(const HistoryDetailFiles& files);
    void addRelatedGroup(QWidget* group);

    QVBoxLayout* related_ = nullptr;
    QLabel* loadingNote_ = nullptr;
    HistoryScreenshotPreview* preview_ = nullptr;
    QPushButton* openButton_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QPushButton* revealButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
};
