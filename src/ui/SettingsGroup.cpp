/*
 * Builds a settings group once, in its constructor, as a column of header line, body and footnote.
 * The body is either wrapped in the card or placed directly, and the pointers kept along the way
 * are what the accessors later hand out.
 */
#include "ui/SettingsGroup.h"

#include "ui/SettingsCardBox.h"
#include "ui/SystemLabel.h"

#include <QBoxLayout>

SettingsGroup::SettingsGroup(const QString& title, const SettingsGroupBody& body,
                             const std::optional<QString>& footnote, QWidget* headerAccessory, QWidget* parent)
    : QWidget(parent) {
    card_ = new SettingsCardBox;
    headerLabel_ = new SystemLabel(title, 13, QFont::DemiBold);
    headerLabel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    headerLabel_->setTailTruncation(true);
    // An explicit minimum replaces the label's own, so a long title can shrink and be truncated
    // beside an accessory.
    headerLabel_->setMinimumWidth(20);

    auto* header = new QWidget;
    header->setMinimumHeight(20);
    headerStack_ = new QHBoxLayout(header);
    headerStack_->setContentsMargins(2, 0, 2, 0);
    headerStack_->setSpacing(8);
    headerStack_->addWidget(headerLabel_, 1, Qt::AlignVCenter);
    if (headerAccessory) {
        headerStack_->addStretch(0);
        headerStack_->addWidget(headerAccessory, 0, Qt::AlignVCenter);
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    outer->addWidget(header);

    if (body.kind == SettingsGroupBody::Kind::card) {
        auto* inCard = new QVBoxLayout(card_);
        inCard->setContentsMargins(body.insets);
        inCard->setSpacing(0);
        if (body.view) {
            inCard->addWidget(body.view);
            // Read once, so the view must already have its layout here. Without a view, or with a
            // layout that is not a box (a grid, say), the host stays null, as it does for a plain
            // body.
            contentStackHost_ = qobject_cast<QBoxLayout*>(body.view->layout());
        }
        bodyView_ = card_;
    } else {
        bodyView_ = body.view;
    }
    if (bodyView_)
        outer->addWidget(bodyView_);

    if (footnote && !footnote->isEmpty()) {
        footnoteLabel_ = new SystemLabel(*footnote, 11, QFont::Normal, SystemColor::secondaryLabel);
        footnoteLabel_->setWordWrap(true);
        auto* footRow = new QHBoxLayout;
        footRow->setContentsMargins(2, 0, 2, 0);
        footRow->addWidget(footnoteLabel_);
        // The footnote label gets its parent here, when its row joins the group's layout.
        outer->addLayout(footRow);
    }
}
