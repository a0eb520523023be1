#include "capture/engine/ScreenCaptureAccess.h"

#include "core/Analytics.h"
#include "platform/CapturePermission.h"

#include <QApplication>
#include <QMessageBox>

namespace ScreenCaptureAccess {

namespace {
std::function<void(const QString&, const QVariantMap&)>& sink() {
    static std::function<void(const QString&, const QVariantMap&)> s;
    return s;
}
} // namespace

bool ensureGranted() {
    if (CapturePermission::preflight() || CapturePermission::request())
        return true;
    // There is no settings page that could grant access (only another kind of session can), so the
    // alert explains and offers nothing to open.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Screen Recording Permission Required"),
                        QStringLiteral("Screen Recording Permission Required"), QMessageBox::Ok);
        box.setInformativeText(CapturePermission::refusalExplanation());
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    return false;
}

void track(const QString& event, const QVariantMap& properties) {
    if (sink())
        sink()(event, properties);
    else
        Analytics::track(event, properties);
}

void setTrackSinkForTesting(std::function<void(const QString&, const QVariantMap&)> s) {
    sink() = std::move(s);
}

} // namespace ScreenCaptureAccess
