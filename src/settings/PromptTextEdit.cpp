#include "settings/PromptTextEdit.h"

#include "ai/actions/PromptVariableToken.h"
#include "platform/Appearance.h"
#include "platform/IconSet.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QTextObjectInterface>
#include <memory>
#include <utility>

namespace {
const QString chipTitle = QStringLiteral("Screenshot context");

QFont chipFont() {
    return Appearance::systemFont(11, QFont::Medium);
}

// Draws the chip of every token; the colours come from the editor's palette at paint time, so the
// chip follows light and dark.
class PromptChipObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit PromptChipObject(QWidget* view) : QObject(view), view_(view) {}

    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat&) override { return PromptTextEdit::chipSize(); }

    void drawObject(QPainter* p, const QRectF& rect, QTextDocument*, int, const QTextFormat&) override {
        const bool dark = Appearance::isDark(view_.data());
        const QColor accent = Appearance::color(SystemColor::controlAccent, dark);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        p->setPen(QPen(Appearance::withAlpha(accent, 0.35), 1));
        p->setBrush(Appearance::withAlpha(accent, 0.12));
        p->drawRoundedRect(r, 4.5, 4.5);
        const QImage symbol = IconSet::image(QStringLiteral("doc.text"), 10.5, accent, SymbolWeight::medium,
                                             p->device()->devicePixelRatioF());
        p->drawImage(QRectF(rect.left() + 6.5, rect.top() + (rect.height() - 10.5) / 2, 10.5, 10.5), symbol);
        p->setFont(chipFont());
        p->setPen(accent);
        p->drawText(QRectF(rect.left() + 21, rect.top(), rect.width() - 21, rect.height()), Qt::AlignVCenter,
                    chipTitle);
        p->restore();
    }

private:
    QPointer<QWidget> view_;
};

} // namespace

PromptTextEdit::PromptTextEdit(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setFont(Appearance::systemFont(13));
    document()->setDocumentMargin(0);
    // The last lines scroll clear of the token button at the card's bottom right.
    setViewportMargins(0, 0, 0, 28);
    document()->documentLayout()->registerHandler(PromptVariableToken::tokenFormat({}).objectType(),
                                                  new PromptChipObject(this));
    setCurrentCharFormat(promptFormat());
    // Text typed next to a chip never takes over the chip's format.
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        if (textCursor().charFormat().objectType() != QTextFormat::NoObject || !textCursor().hasSelection())
            setCurrentCharFormat(promptFormat());
    });
}

QTextCharFormat PromptTextEdit::promptFormat() {
    QTextCharFormat format;
    format.setFont(Appearance::systemFont(13));
    return format;
}

QSizeF PromptTextEdit::chipSize() {
    const qreal w = QFontMetricsF(chipFont()).horizontalAdvance(chipTitle);
    return {std::ceil(w) + 21 + 6.5, 18};
}

QString PromptTextEdit::plainPrompt() const {
    return PromptVariableToken::plainPromptText(document());
}

void PromptTextEdit::setPrompt(const QString& prompt) {
    const bool undo = document()->isUndoRedoEnabled();
    document()->setUndoRedoEnabled(false);
    PromptVariableToken::setPromptText(document(), prompt, promptFormat());
    document()->setUndoRedoEnabled(undo);
    setCurrentCharFormat(promptFormat());
}

void PromptTextEdit::insertPrompt(QTextCursor& cursor, const QString& prompt) {
    PromptVariableToken::insertPromptText(cursor, prompt, promptFormat());
}

int PromptTextEdit::convertTypedVariables() {
    // After an undo the text may hold a variable the user typed before its chip was made; turning it
    // into a chip again would make a new edit, lose the redo steps and leave nothing else to undo.
    if (undoingOrRedoing_)
        return 0;
    // All matches in one pass over the text (chips are object characters and never match), replaced
    // from the back so that earlier positions stay valid; one edit block, one change report.
    static const QRegularExpression pattern(QStringLiteral("\\{(ocr|text)\\}"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString text = document()->toRawText();
    QList<QRegularExpressionMatch> matches;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        matches.append(it.next());
    if (matches.isEmpty())
        return 0;
    // Where the caret lands: text before it shrinks by each variable that becomes one character; a
    // caret inside a variable goes right after its chip.
    const int caret = textCursor().position();
    int newCaret = caret;
    int shift = 0;
    for (const QRegularExpressionMatch& m : matches) {
        const int start = int(m.capturedStart()), end = int(m.capturedEnd());
        if (end <= caret) {
            shift += end - start - 1;
            newCaret = caret - shift;
        } else {
            if (start < caret)
                newCaret = start - shift + 1;
            break;
        }
    }
    // Joined to the edit that typed the variable, so that undoing the chip puts the caret back after
    // the typed text rather than at the start of the document.
    QTextCursor cursor(document());
    cursor.joinPreviousEditBlock();
    for (auto m = matches.crbegin(); m != matches.crend(); ++m) {
        cursor.setPosition(int(m->capturedStart()));
        cursor.setPosition(int(m->capturedEnd()), QTextCursor::KeepAnchor);
        cursor.insertText(QString(QChar::ObjectReplacementCharacter),
                          PromptVariableToken::tokenFormat(m->captured().toLower()));
    }
    cursor.endEditBlock();
    QTextCursor moved = textCursor();
    moved.setPosition(std::clamp(newCaret, 0, int(document()->characterCount()) - 1));
    setTextCursor(moved);
    setCurrentCharFormat(promptFormat());
    return int(matches.size());
}

QMimeData* PromptTextEdit::createMimeDataFromSelection() const {
    // The default copy of an object character is U+FFFC; other applications get the variable instead.
    QTextDocument selected;
    QTextCursor(&selected).insertFragment(textCursor().selection());
    const QString prompt = PromptVariableToken::plainPromptText(&selected);
    auto* data = new QMimeData;
    data->setText(prompt);
    data->setData(QString::fromLatin1(promptMimeType), prompt.toUtf8());
    return data;
}

bool PromptTextEdit::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasFormat(QString::fromLatin1(promptMimeType)) || source->hasText();
}

void PromptTextEdit::insertFromMimeData(const QMimeData* source) {
    QTextCursor cursor = textCursor();
    if (source->hasFormat(QString::fromLatin1(promptMimeType))) {
        insertPrompt(cursor, QString::fromUtf8(source->data(QString::fromLatin1(promptMimeType))));
    } else if (source->hasText()) {
        // Plain text as text; the editor's change handler turns its variables into chips.
        cursor.insertText(source->text(), promptFormat());
    }
    setTextCursor(cursor);
    ensureCursorVisible();
}

void PromptTextEdit::undoOrRedo(bool redo) {
    const bool was = std::exchange(undoingOrRedoing_, true);
    redo ? QTextEdit::redo() : QTextEdit::undo();
    undoingOrRedoing_ = was;
}

void PromptTextEdit::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Undo || event == QKeySequence::Redo) {
        undoOrRedo(event == QKeySequence::Redo);
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void PromptTextEdit::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    // The menu's Undo and Redo go the same way as the keys.
    for (QAction* action : menu->actions()) {
        const bool redo = action->objectName() == QLatin1String("edit-redo");
        if (!redo && action->objectName() != QLatin1String("edit-undo"))
            continue;
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, [this, redo] { undoOrRedo(redo); });
    }
    menu->exec(event->globalPos());
}

void PromptTextEdit::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    Q_EMIT focusChanged(true);
}

void PromptTextEdit::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    Q_EMIT focusChanged(false);
}

void PromptTextEdit::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (Appearance::isAppearanceChange(event))
        viewport()->update();
}

#include "PromptTextEdit.moc"
