/*
 * Puts together a fixed-height row in the constructor and does nothing afterwards. The detail is
 * settled first, because whether detailLabel_ is set decides both the arrangement of the text and
 * the height. The layout then makes the labels and the control children of the row.
 */
#include "ui/SettingsRow.h"

#include "ui/SystemLabel.h"

#include <QBoxLayout>

SettingsRow::SettingsRow(const QString& title, const std::optional<QString>& detail, SystemLabel* detailLabel,
                         QWidget* trailingControl, QWidget* parent)
    : QWidget(parent), trailingControl_(trailingControl) {
    titleLabel_ = new SystemLabel(title, 13);
    titleLabel_->setTailTruncation(true);
    titleLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (detailLabel) {
        // A label passed in keeps its own truncation setting; only its size policy is changed
        // below.
        detailLabel_ = detailLabel;
    } else if (detail && !detail->isEmpty()) {
        detailLabel_ = new SystemLabel(*detail, 11, QFont::Normal, SystemColor::secondaryLabel);
        detailLabel_->setTailTruncation(true);
    }
    if (detailLabel_)
        detailLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(12);
    if (detailLabel_) {
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        text->addWidget(titleLabel_);
        text->addWidget(detailLabel_);
        row->addLayout(text, 1);
    } else {
        row->addWidget(titleLabel_, 1);
    }
    // The control may be null, and the text then fills the row up to the margin.
    if (trailingControl_)
        row->addWidget(trailingControl_, 0, Qt::AlignVCenter);
    setFixedHeight(detailLabel_ ? 48 : 36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}
