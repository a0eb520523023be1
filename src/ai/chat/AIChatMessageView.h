#pragma once

#include <QImage>
#include <QTextBrowser>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QTextDocument;

// The body of a message: shows a document the transcript owns, selectable, with links that open only
// through the desktop for http, https and mailto, and nothing ever loaded from the text.
class AIChatBodyBrowser final : public QTextBrowser {
    Q_OBJECT
public:
    explicit AIChatBodyBrowser(QWidget* parent = nullptr);
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// One live message of the transcript. The transcript view keeps a few of these for the rows near the
// viewport and hands them rows as the user scrolls; everything it shows comes from bind().
class AIChatMessageView final : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QUuid id;
        bool isUser = false;
        bool streaming = false;
        bool error = false;
        bool isLatestAnswer = false;
        QString text;
        QByteArray copyImagePNG;
        QList<QImage> images;           // reduced copies of the message's images, null while being decoded
        QList<QSize> imageSizes;        // the images' sizes, known before they are decoded
        QList<QByteArray> imageSources; // their bytes, for the preview
        QRect imageArea;                // empty: no images
        QString timeText;
        QTextDocument* document = nullptr;
        QRect bodyRect;   // in this view
        QRect bubbleRect; // empty: no bubble
        int actionsTop = 0;
    };

    explicit AIChatMessageView(QWidget* parent = nullptr);
    void bind(const Content& content);
    // Lets go of the transcript's document (before the row goes away or the view is reused).
    void release();
    const QUuid& messageID() const { return content_.id; }
    AIChatBodyBrowser* body() const { return body_; }
    QToolButton* copyButton() const { return copy_; }
    QToolButton* regenerateButton() const { return regenerate_; }
    bool actionsVisible() const;
    // The picture or strip of cards of the message's images, absent without images.
    QWidget* imageView() const { return imageView_; }

    std::function<void(const QUuid&)> onRegenerate;
    // Writes the message to the clipboard: its text and, when it has one, its image under the chat's
    // own type.
    static void copyToClipboard(const QString& text, const QByteArray& imagePNG);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refreshActions();
    void applyIcons(bool force);
    Content content_;
    AIChatBodyBrowser* body_;
    QToolButton* copy_;
    QToolButton* regenerate_;
    QLabel* time_;
    QWidget* imageView_ = nullptr;
    QTextDocument* blank_; // shown while the view holds no message
    bool hovered_ = false;
    std::optional<bool> iconsDark_;
};
