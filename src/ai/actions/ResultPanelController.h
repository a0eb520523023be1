#pragma once

#include "ai/actions/ResultTextView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class QWidget;

// The answer of one AI action, shown in the status HUD's expanded card: a header (icon, name, model,
// close), the answer as plain text, a status line ("Ready · 2 words · 11 chars" or the error) and the
// buttons Continue in Chat, Copy and Insert. It knows nothing of providers or the clipboard: what the
// buttons do is given to it. Main thread only.
class ResultPanelController : public QObject {
    Q_OBJECT
public:
    using TextHandler = std::function<void(const QString& text)>;

    // onContinueInChat may be empty: the panel then offers no way into the chat.
    ResultPanelController(const QString& actionName, const QString& model, const QString& actionIcon,
                          TextHandler onInsert, TextHandler onCopy, std::function<void()> onContinueInChat,
                          QObject* parent = nullptr);
    ~ResultPanelController() override;

    // Closes whatever hosts the content; without a host the content is hidden.
    std::function<void()> onDismiss;

    // Shows the whole text so far; isDone marks it as the complete answer. A long text's counts are made
    // on a worker: the status shows the progress word alone until they are in.
    void update(const QString& text, bool isDone);
    // An error before any text becomes the text; the status line turns red either way.
    void showError(const QString& message);

    QString actionName() const { return actionName_; }
    QString model() const { return model_; }
    QString actionIcon() const { return actionIcon_; }
    QString text() const { return text_; }
    bool isDone() const { return isDone_; }
    bool offersContinueInChat() const { return static_cast<bool>(onContinueInChat_); }
    QString panelTitle() const { return actionName_ + QStringLiteral(" · ") + model_; }
    // "Ready · 2 words · 11 chars"; the progress word alone for an empty text.
    static QString statusText(const QString& text, bool isDone);
    QString statusLine() const;
    bool canInsert() const;

    // The card's content for ActionStatusHUD::expand, 520 × 380; built at creation.
    QWidget* contentView();
    ResultTextView* textView() const { return textView_; }

    void insertTapped();
    void copyTapped();
    void continueInChatTapped();
    void dismiss();

private:
    void build();
    void refreshInsert();
    void showStatus(const QString& status);

    QString actionName_;
    QString model_;
    QString actionIcon_;
    TextHandler onInsert_;
    TextHandler onCopy_;
    std::function<void()> onContinueInChat_;
    QString text_;
    bool isDone_ = false;
    bool showsErrorWithoutAnswer_ = false;
    bool showsError_ = false;
    quint64 statusTicket_ = 0; // the update whose counts the status waits for
    QPointer<QWidget> content_;
    QPointer<ResultTextView> textView_;
    QPointer<QLabel> status_;
    QPointer<QPushButton> insertButton_;
};
