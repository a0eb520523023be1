#include "settings/SettingsConfirmation.h"

#include <QMessageBox>
#include <QPushButton>

namespace SettingsConfirmation {
namespace {
std::function<bool(const QString&, const QString&)>& hook() {
    static std::function<bool(const QString&, const QString&)> answer;
    return answer;
}
} // namespace

void setAnswerForTesting(std::function<bool(const QString&, const QString&)> answer) {
    hook() = std::move(answer);
}

bool ask(QWidget* parent, const QString& message, const QString& informative, const QString& action) {
    if (hook())
        return hook()(message, informative);
    QMessageBox box(QMessageBox::Warning, message, message, QMessageBox::NoButton, parent);
    box.setInformativeText(informative);
    QPushButton* destructive = box.addButton(action, QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return must never destroy anything by itself: a key press meant for another window can land
    // here when the dialog takes the focus back.
    destructive->setAutoDefault(false);
    box.setDefaultButton(cancel);
    box.exec();
    return box.clickedButton() == destructive;
}
} // namespace SettingsConfirmation
