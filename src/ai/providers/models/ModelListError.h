#pragma once

#include "platform/UserFacingError.h"

// A model list that could not be had, with the text shown to the user. The kind tells an address that
// cannot be used, a refused or failed answer, and an answer that could not be read apart; network
// failures and time-outs arrive as plain UserFacingError from the HTTP client.
class ModelListError : public UserFacingError {
public:
    enum class Kind { badURL, badServerResponse, cannotParseResponse };

    ModelListError(Kind kind, const QString& message, int status = 0)
        : UserFacingError(message), kind_(kind), status_(status) {}
    Kind kind() const { return kind_; }
    // The HTTP status of a badServerResponse; 0 otherwise.
    int status() const { return status_; }

private:
    Kind kind_;
    int status_;
};
