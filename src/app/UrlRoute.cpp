/*
 * Turns the text of an incoming link into a UrlRoute by cutting it up by hand: scheme, then host,
 * then the query of a cloud-auth link. Text that does not match leaves the route as ignored, so
 * the caller gets an answer for any input.
 */
#include "app/UrlRoute.h"

#include <QRegularExpression>
#include <QUrl>

UrlRoute UrlRoute::parse(const QString& raw) {
    UrlRoute route;
    const qsizetype colon = raw.indexOf(QLatin1Char(':'));
    if (colon <= 0 || raw.left(colon) != QLatin1String("glintframe"))
        return route;
    QString rest = raw.mid(colon + 1);
    if (!rest.startsWith(QLatin1String("//")))
        return route;
    rest = rest.mid(2);
    const qsizetype fragment = rest.indexOf(QLatin1Char('#'));
    if (fragment >= 0)
        rest.truncate(fragment);
    // The host ends at the first slash or question mark: "cloud-auth/x?token=a" still gives
    // "cloud-auth", and the path is disregarded.
    const qsizetype hostEnd = rest.indexOf(QRegularExpression(QStringLiteral("[/?]")));
    const QString host = hostEnd < 0 ? rest : rest.left(hostEnd);
    if (host == QLatin1String("cloud-auth")) {
        route.kind = Kind::cloudAuth;
        const qsizetype q = rest.indexOf(QLatin1Char('?'));
        if (q < 0)
            return route;
        const QStringList items = rest.mid(q + 1).split(QLatin1Char('&'));
        for (const QString& item : items) {
            const qsizetype eq = item.indexOf(QLatin1Char('='));
            const QString name = QUrl::fromPercentEncoding((eq < 0 ? item : item.left(eq)).toUtf8());
            if (name != QLatin1String("token"))
                continue;
            // The first "token" item decides, even when its value is empty.
            if (eq >= 0) {
                // Plus signs become spaces before percent-decoding, so an encoded plus survives:
                // "a+b%2Bc" gives "a b+c". The other order would turn both into spaces.
                QString value = item.mid(eq + 1);
                value.replace(QLatin1Char('+'), QLatin1Char(' '));
                value = QUrl::fromPercentEncoding(value.toUtf8());
                if (!value.isEmpty())
                    route.token = value;
            }
            break;
        }
    } else if (host == QLatin1String("intelligent-capture")) {
        route.kind = Kind::intelligentCapture;
    } else if (host == QLatin1String("onboarding")) {
        route.kind = Kind::onboarding;
    }
    return route;
}
