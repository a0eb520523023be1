#pragma once

#include <QAbstractListModel>
#include <QPointer>

class AIChatConversation;

// The conversation's messages as rows, for the transcript view. A streamed delta changes exactly its
// own row; the latest-answer mark moves with appends and removals.
class AIChatTranscriptModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        ChatRoleRole, // AIChatRole as int
        StateRole,    // AIChatConversation::MessageState as int
        RevisionRole, // bumped on every change of the text or state
        IsLatestAnswerRole,
        AttachmentsRole, // QList<QByteArray>
        ImageRole,       // QByteArray (the request image), empty when none
        CreatedAtRole,
    };

    explicit AIChatTranscriptModel(AIChatConversation* conversation, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    AIChatConversation* conversation() const { return conversation_; }

private:
    void markLatestChanged();
    QPointer<AIChatConversation> conversation_;
    int rows_ = 0;
    int latestRow_ = -1;
};
