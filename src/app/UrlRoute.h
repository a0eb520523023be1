#pragma once

#include <QString>
#include <optional>

// What one incoming glintframe:// link asks for. The raw text is read as it arrived: the scheme
// and the host must match exactly, case included.
struct UrlRoute {
    enum class Kind { ignored, cloudAuth, intelligentCapture, onboarding };
    Kind kind = Kind::ignored;
    // cloud-auth only: the first "token" query item's value when present and not empty.
    std::optional<QString> token;

    static UrlRoute parse(const QString& rawUrl);
};
