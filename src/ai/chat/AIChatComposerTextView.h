#pragma once

#include <QPlainTextEdit>
#include <functional>

// The chat's text field. Return or Enter without Shift sends (unless an input method is composing);
// Shift+Return breaks the line. Paste and drop share one intake: a copied chat message attaches its
// image and inserts its text, image data and image files attach (made PNG off the window thread),
// anything else pastes as text. It grows with its text from 28 px up to ten lines.
class AIChatComposerTextView final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit AIChatComposerTextView(QWidget* parent = nullptr);

    std::function<void()> onSubmit;
    std::function<void()> onTextChange;
    std::function<void(const QList<QByteArray>& pngs)> onPasteImages;
    // Images that started (positive) or ended (negative) their way into the tray.
    std::function<void(int delta)> onImagesLoading;
    // Image files left out for their size.
    std::function<void(const QStringList& files)> onFilesTooLarge;

    // The height the text asks for: at least 28, at most ten lines.
    int preferredHeight() const;
    bool isComposing() const { return composing_; }
    // Work still converting pasted images (tests wait for it).
    int pendingConversions() const { return pendingConversions_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void deliverImagesLater(int count, std::function<QList<QByteArray>()> work);
    void updateHeight();
    bool composing_ = false;
    int pendingConversions_ = 0;
};
