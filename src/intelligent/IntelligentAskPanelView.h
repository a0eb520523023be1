#pragma once

#include "intelligent/IntelligentSuggestionMemory.h"

#include <QImage>
#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class AIChatModelPickerView;
class CaptureGlassSurfaceView;
class IntelligentChipView;
class IntelligentIconButton;
class IntelligentPillButton;
class IntelligentQuickChat;
class IntelligentSendButton;
class QLabel;
class QPropertyAnimation;
class QTextBrowser;
class QVBoxLayout;

// The question field: Return sends, Shift+Return or Alt+Return breaks the line, Escape closes the
// panel. It grows with its text up to four lines, then scrolls.
class IntelligentQuestionField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit IntelligentQuestionField(QWidget* parent = nullptr);
    std::function<void()> onSubmit;
    std::function<void()> onEscape;
    int preferredHeight() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The ask panel beside a selection: a card with the region's thumbnail, the model that answers, the
// transcript of the quick chat, the answer's actions (Copy, Insert, Continue in Chat) and the question
// field; up to three one-click prompts hang under the card until the conversation begins.
class IntelligentAskPanelView : public QWidget {
    Q_OBJECT
public:
    static constexpr double width = 392;
    static constexpr double maximumTranscriptHeight = 320;
    static constexpr int thumbnailSide = 56;
    static constexpr int fadeInDurationMs = 220;

    // image: the selected region; empty when it is not cut out yet (setThumbnail fills it in later).
    explicit IntelligentAskPanelView(const QImage& image, QWidget* parent = nullptr);
    explicit IntelligentAskPanelView(QWidget* parent = nullptr);

    std::function<void(const QString& text, bool fromSuggestion)> onSend;
    std::function<void()> onStop;
    // A suggestion chip was clicked; fired just before its text is sent.
    std::function<void(int index, const IntelligentSuggestion& suggestion)> onSuggestion;
    std::function<void()> onCopy;
    std::function<void()> onInsert;
    // The header's expand button or "Continue in Chat".
    std::function<void()> onExpand;
    std::function<void()> onClose;
    std::function<void()> onSizeChanged;
    // The model chip was clicked; it anchors the model options.
    std::function<void(AIChatModelPickerView* picker)> onModelPicker;

    // Follows the quick chat; the transcript is rebuilt at most once per turn of the event loop.
    void setQuickChat(IntelligentQuickChat* chat);
    // The one-click prompts; while more are loading, placeholders hold the slots still expected.
    // Chips that were not shown before (same text and origin) fade in one after another.
    void setSuggestions(const QList<IntelligentSuggestion>& suggestions, bool isLoading);
    const QList<IntelligentSuggestion>& suggestions() const { return suggestions_; }
    static constexpr int chipFadeStaggerMs = 60;
    static constexpr int chipFadeDurationMs = 200;
    // For each suggestion chip, when its fade-in starts (ms after setSuggestions); none when it shows at once.
    QList<std::optional<int>> chipFadeDelays() const;
    // The chip's current opacity (0 until its fade begins).
    double chipOpacity(int index) const;

    // The region shown in the header, scaled to fit its 56 × 56 square.
    void setThumbnail(const QImage& image);
    const QImage& thumbnail() const { return thumbnail_; }
    // False while a large region is still being scaled down for the thumbnail.
    bool isThumbnailReady() const;
    // The image smoothly scaled to exactly `pixels`, every source pixel counted.
    static QImage scaledThumbnail(const QImage& image, QSize pixels);
    QWidget* thumbnailView() const { return thumbnailView_; }

    // Brings the panel in from transparent; at once when the desktop asks for less motion.
    void fadeIn();
    // The running fade; none once it ended or when there was none.
    const QPropertyAnimation* fadeInAnimation() const;
    // The panel's opacity now (1 without a fade).
    double opacity() const;

    IntelligentQuestionField* questionField() const { return field_; }
    QTextBrowser* transcript() const { return transcript_; }
    IntelligentIconButton* expandButton() const { return expandButton_; }
    IntelligentIconButton* closeButton() const { return closeButton_; }
    IntelligentPillButton* copyButton() const { return copyButton_; }
    IntelligentPillButton* insertButton() const { return insertButton_; }
    IntelligentPillButton* continueButton() const { return continueButton_; }
    IntelligentSendButton* sendButton() const { return sendButton_; }
    QList<IntelligentChipView*> suggestionButtons() const { return chips_; }
    QWidget* chipRow() const { return chipRow_; }
    QWidget* card() const;
    AIChatModelPickerView* modelPicker() const { return modelPicker_; }
    QString errorText() const;
    QLabel* statusLabel() const { return errorLabel_; }
    // The fitting height of the panel for its content.
    int fittingHeight() const;
    // The room the overlay has for the panel: a longer transcript gives up height (and scrolls) so that
    // the panel stays within it.
    void setMaximumPanelHeight(int height);
    static constexpr int minimumTranscriptHeight = 48;

    // The transcript's height for a text of the given height: a small inset, at most 320 pt.
    static double transcriptHeight(double textHeight);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void buildHeader(QWidget* content, QVBoxLayout* column);
    void buildChipRow();
    void submitField(bool fromSuggestion = false);
    void suggestionClicked(int index);
    void refreshSendEnabled();
    void fitHeight();
    void scheduleRefresh();
    void refresh();
    void rebuildTranscript();
    void showChip(int index, const IntelligentSuggestion& suggestion, std::optional<int> fadeDelayMs);
    void showPlaceholder(int index);

    CaptureGlassSurfaceView* surface_;
    QWidget* thumbnailView_ = nullptr;
    QImage thumbnail_;
    AIChatModelPickerView* modelPicker_ = nullptr;
    IntelligentIconButton* expandButton_ = nullptr;
    IntelligentIconButton* closeButton_ = nullptr;
    QWidget* chipRow_ = nullptr;
    QList<IntelligentChipView*> chips_;
    QTextBrowser* transcript_;
    QLabel* errorLabel_;
    IntelligentQuestionField* field_;
    IntelligentSendButton* sendButton_;
    QWidget* actionRow_;
    IntelligentPillButton* copyButton_;
    IntelligentPillButton* insertButton_;
    IntelligentPillButton* continueButton_;
    QPropertyAnimation* fadeAnimation_ = nullptr;
    IntelligentQuickChat* chat_ = nullptr;
    QList<IntelligentSuggestion> suggestions_;
    QList<std::optional<int>> fadeDelays_;
    bool suggestionsLoading_ = false;
    bool refreshPending_ = false;
    std::optional<int> maximumPanelHeight_;
};
