#include "ai/actions/ResultPanelController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

ResultPanelController::ResultPanelController(const QString& actionName, const QString& model, const QString& actionIcon,
                                             TextHandler onInsert, TextHandler onCopy,
                                             std::function<void()> onContinueInChat, QObject* parent)
    : QObject(parent), actionName_(actionName), model_(model), actionIcon_(actionIcon), onInsert_(std::move(onInsert)),
      onCopy_(std::move(onCopy)), onContinueInChat_(std::move(onContinueInChat)) {}

ResultPanelController::~ResultPanelController() = default;

void ResultPanelController::update(const QString& text, bool isDone) {
    text_ = text;
    isDone_ = isDone;
    if (body_)
        body_->setText(text_);
    if (status_)
        status_->setText(isDone_ ? QStringLiteral("Done") : QStringLiteral("Generating…"));
}

void ResultPanelController::showError(const QString& message) {
    isDone_ = true;
    if (body_)
        body_->setText(message);
    if (status_)
        status_->setText(QStringLiteral("Failed"));
}

QWidget* ResultPanelController::contentView() {
    if (content_)
        return content_;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(actionName_);
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    header->addStretch();
    auto* status = new QLabel(isDone_ ? QStringLiteral("Done") : QStringLiteral("Generating…"));
    status->setTextFormat(Qt::PlainText);
    header->addWidget(status);
    layout->addLayout(header);

    // Answers are shown as plain text: nothing in them may load or run anything.
    auto* body = new QLabel(text_);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    body->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QPointer<ResultPanelController> self(this);
    auto addButton = [&](const QString& label, std::function<void()> action) {
        auto* button = new QPushButton(label);
        QObject::connect(button, &QPushButton::clicked, content, [action = std::move(action)] { action(); });
        buttons->addWidget(button);
    };
    if (onContinueInChat_)
        addButton(QStringLiteral("Continue in Chat"), [self] {
            if (self && self->onContinueInChat_)
                self->onContinueInChat_();
        });
    addButton(QStringLiteral("Copy"), [self] {
        if (self && self->onCopy_)
            self->onCopy_(self->text_);
    });
    addButton(QStringLiteral("Insert"), [self] {
        if (self && self->onInsert_)
            self->onInsert_(self->text_);
    });
    layout->addLayout(buttons);

    content_ = content;
    body_ = body;
    status_ = status;
    return content;
}
