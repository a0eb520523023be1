#pragma once

#include <QMargins>
#include <QWidget>
#include <optional>

class QBoxLayout;
class QHBoxLayout;
class SettingsCardBox;
class SystemLabel;

// The body of a settings group: a content view inside the group's card with insets, or the content
// view alone.
struct SettingsGroupBody {
    enum class Kind { card, plain };
    Kind kind = Kind::plain;
    QWidget* view = nullptr;
    QMargins insets; // left, top, right, bottom

    static SettingsGroupBody card(QWidget* view, int top, int left, int bottom, int right) {
        return {Kind::card, view, QMargins(left, top, right, bottom)};
    }
    static SettingsGroupBody plain(QWidget* view) { return {Kind::plain, view, {}}; }
};

// A titled group of a settings page: header line (title, optional accessory at the right), body and an
// optional footnote.
class SettingsGroup : public QWidget {
    Q_OBJECT
public:
    SettingsGroup(const QString& title, const SettingsGroupBody& body, const std::optional<QString>& footnote = {},
                  QWidget* headerAccessory = nullptr, QWidget* parent = nullptr);

    SettingsCardBox* card() const { return card_; }
    QHBoxLayout* headerStack() const { return headerStack_; }
    SystemLabel* headerLabel() const { return headerLabel_; }
    SystemLabel* footnoteLabel() const { return footnoteLabel_; }
    // The card body's content layout when the content is a stack (a widget with a box layout);
    // callers append rows to it.
    QBoxLayout* contentStackHost() const { return contentStackHost_; }
    QWidget* bodyView() const { return bodyView_; }

private:
    SettingsCardBox* card_;
    QHBoxLayout* headerStack_;
    SystemLabel* headerLabel_;
    SystemLabel* footnoteLabel_ = nullptr;
    QBoxLayout* contentStackHost_ = nullptr;
    QWidget* bodyView_ = nullptr;
};
