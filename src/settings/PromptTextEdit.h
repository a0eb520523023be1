#pragma once

#include <QTextCharFormat>
#include <QTextEdit>

// The prompt editor's text view: plain text in the prompt format with the variables "{ocr}" and
// "{text}" shown as "Screenshot context" chips (one object character each, painted at draw time in
// the accent colour of the current appearance). Copying writes the prompt with its variables spelled
// out, as plain text and as "app.glintframe.promptVariable"; pasting that type brings the chips back.
class PromptTextEdit : public QTextEdit {
    Q_OBJECT
public:
    static constexpr const char* promptMimeType = "app.glintframe.promptVariable";

    explicit PromptTextEdit(QWidget* parent = nullptr);

    static QTextCharFormat promptFormat();
    // The stored form of the whole text.
    QString plainPrompt() const;
    // Replaces the text (and its undo history) with the prompt, variables as chips.
    void setPrompt(const QString& prompt);
    // Inserts prompt text at the cursor, variables as chips, as one undo step.
    static void insertPrompt(QTextCursor& cursor, const QString& prompt);
    // The width and height of a chip in points.
    static QSizeF chipSize();

    // Turns every variable typed as text into a chip in one edit; the caret keeps its place among
    // the surrounding text. Undo takes a conversion back to the typed text, and that text is left
    // alone while undo or redo run, so the steps before it stay reachable. Returns how many were
    // converted.
    int convertTypedVariables();

protected:
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

Q_SIGNALS:
    void focusChanged(bool focused);

private:
    void undoOrRedo(bool redo);

    bool undoingOrRedoing_ = false;
};
