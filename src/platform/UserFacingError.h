#pragma once

#include <QString>
#include <stdexcept>

// An error whose message is the text shown to the user. The program has no error codes of its own:
// whoever catches one shows what() (as a QString through message()).
class UserFacingError : public std::runtime_error {
public:
    explicit UserFacingError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};
