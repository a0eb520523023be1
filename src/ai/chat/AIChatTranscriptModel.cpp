/*
 * Turns a conversation's signals into list model notifications and reads the message data straight
 * from the conversation, without a copy. The row count is held separately and, once set up, moves
 * between the begin and end calls, so views see the change at the moment they are told. After a
 * reset, an append or a removal, the row marked as latest answer is worked out again.
 */
#include "ai/chat/AIChatTranscriptModel.h"

#include "ai/chat/AIChatConversation.h"

AIChatTranscriptModel::AIChatTranscriptModel(AIChatConversation* conversation, QObject* parent)
    : QAbstractListModel(parent), conversation_(conversation) {
    rows_ = int(conversation->messages().size());
    connect(conversation, &AIChatConversation::conversationReset, this, [this] {
        beginResetModel();
        rows_ = int(conversation_->messages().size());
        endResetModel();
        markLatestChanged();
    });
    connect(conversation, &AIChatConversation::messageAppended, this, [this](int row) {
        // The conversation may already hold the new message here. rowCount() answers from rows_,
        // so views still see the old count until the insertion has begun.
        beginInsertRows({}, row, row);
        rows_ = int(conversation_->messages().size());
        endInsertRows();
        markLatestChanged();
    });
    connect(conversation, &AIChatConversation::messageRemoved, this, [this](int row) {
        beginRemoveRows({}, row, row);
        rows_ = int(conversation_->messages().size());
        endRemoveRows();
        markLatestChanged();
    });
    connect(conversation, &AIChatConversation::messageChanged, this, [this](int row) {
        const QModelIndex changed = index(row);
        Q_EMIT dataChanged(changed, changed);
    });
    markLatestChanged();
}

int AIChatTranscriptModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

QVariant AIChatTranscriptModel::data(const QModelIndex& index, int role) const {
    // conversation_ turns null when the conversation is destroyed; the rows then give empty
    // values.
    if (!conversation_ || !index.isValid() || index.row() >= conversation_->messages().size())
        return {};
    const AIChatMessage& message = conversation_->messages()[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return message.text;
    case IdRole:
        return message.id;
    case ChatRoleRole:
        return int(message.role);
    case StateRole:
        return int(conversation_->messageState(message.id));
    case RevisionRole:
        return conversation_->revision(message.id);
    case IsLatestAnswerRole:
        return conversation_->lastAssistantMessageID() == message.id;
    case AttachmentsRole:
        return QVariant::fromValue(message.attachments);
    case ImageRole:
        return message.imagePNG.value_or(QByteArray());
    case CreatedAtRole:
        return message.createdAt;
    default:
        return {};
    }
}

// Announces a move of the mark to both rows: from row 3 to row 5, each gets a change of that one
// role. After a removal the old row may lie past the end, hence the range test.
void AIChatTranscriptModel::markLatestChanged() {
    int latest = -1;
    if (conversation_) {
        const auto id = conversation_->lastAssistantMessageID();
        for (int i = 0; id && i < conversation_->messages().size(); ++i)
            if (conversation_->messages()[i].id == *id)
                latest = i;
    }
    if (latest == latestRow_)
        return;
    const int old = latestRow_;
    latestRow_ = latest;
    for (int row : {old, latest})
        if (row >= 0 && row < rows_)
            Q_EMIT dataChanged(index(row), index(row), {IsLatestAnswerRole});
}
