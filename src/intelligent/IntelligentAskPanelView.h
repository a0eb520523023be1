#pragma once

#include "intelligent/IntelligentSuggestionMemory.h"

#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class AIChatModelPickerView;
class CaptureGlassSurfaceView;
class IntelligentQuickChat;
class QLabel;
class QPushButton;
class QTextBrowser;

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

// The ask panel beside a selection: up to three one-click prompts, the transcript of the quick chat,
// the question field and the answer's actions (Copy, Insert, Continue in Chat).
class IntelligentAskPanelView : public QWidget {
    Q_OBJECT
public:
    static constexpr double width = 392;
    static constexpr double maximumTranscriptHeight = 320;

    explicit IntelligentAskPanelView(QWidget* parent = nullptr);

    std::function<void(const QString& text, bool fromSuggestion)> onSend;
    std::function<void()> onStop;
    std::function<void()> onCopy;
    std::function<void()> onInsert;
    std::function<void()> onContinueInChat;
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

    IntelligentQuestionField* questionField() const { return field_; }
    QTextBrowser* transcript() const { return transcript_; }
    QPushButton* copyButton() const { return copyButton_; }
    QPushButton* insertButton() const { return insertButton_; }
    QPushButton* continueButton() const { return continueButton_; }
    QPushButton* sendButton() const { return sendButton_; }
    QList<QPushButton*> suggestionButtons() const { return chips_; }
    AIChatModelPickerView* modelPicker() const { return modelPicker_; }
    QString errorText() const;
    // The fitting height of the panel for its content.
    int fittingHeight() const;

    // The transcript's height for a text of the given height: a small inset, at most 320 pt.
    static double transcriptHeight(double textHeight);

private:
    void submitField();
    void scheduleRefresh();
    void refresh();
    void rebuildTranscript();
    void showChip(int index, const IntelligentSuggestion& suggestion, std::optional<int> fadeDelayMs);
    void showPlaceholder(int index);

    CaptureGlassSurfaceView* surface_;
    AIChatModelPickerView* modelPicker_;
    QWidget* chipRow_;
    QList<QPushButton*> chips_;
    QTextBrowser* transcript_;
    QLabel* errorLabel_;
    IntelligentQuestionField* field_;
    QPushButton* sendButton_;
    QWidget* actionRow_;
    QPushButton* copyButton_;
    QPushButton* insertButton_;
    QPushButton* continueButton_;
    IntelligentQuickChat* chat_ = nullptr;
    QList<IntelligentSuggestion> suggestions_;
    QList<std::optional<int>> fadeDelays_;
    bool suggestionsLoading_ = false;
    bool refreshPending_ = false;
};
