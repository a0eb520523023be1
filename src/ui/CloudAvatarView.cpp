/*
 * Shows a round account picture or a drawn person symbol. reloadImage decides between a cached
 * picture, a placeholder with a download behind it, and a placeholder alone. A finished download
 * puts its picture into the cache shared by all views and calls reloadImage again, so pictures
 * reach a view only through the cache. loadingURL_ names the address a view is waiting for; a
 * result for another address is still cached but leaves that view untouched.
 */
#include "ui/CloudAvatarView.h"

#include "core/KeychainStore.h"
#include "platform/Appearance.h"
#include "platform/Endpoints.h"
#include "platform/IconSet.h"
#include "platform/UserDefaults.h"

#include <QBuffer>
#include <QCache>
#include <QEvent>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <cmath>

namespace {

std::optional<CloudAvatarView::Source>& sourceOverride() {
    static std::optional<CloudAvatarView::Source> source;
    return source;
}

bool signedIn() {
    if (sourceOverride())
        return sourceOverride()->isSignedIn();
    const auto token = keychainReadString(QString::fromLatin1(KeychainAccount::cloudSession));
    // A token made of white space alone counts as signed out.
    return token && !token->trimmed().isEmpty();
}

std::optional<QUrl> avatarURL() {
    if (sourceOverride())
        return sourceOverride()->avatarURL();
    if (!signedIn())
        return std::nullopt;
    const auto text = UserDefaults::standard().stringValue(QStringLiteral("glintframe_cloud_avatar_url"));
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    // A relative address has no scheme or host to fetch from, so it is treated like a missing one.
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

// Pictures by address, least recently used dropped first; touched on the main thread only.
QCache<QUrl, QImage>& cache() {
    // Entries are inserted with the default cost of 1, so the capacity counts pictures: with 16
    // held, a seventeenth pushes one out.
    static QCache<QUrl, QImage> c(CloudAvatarView::cacheCapacity);
    return c;
}

QNetworkAccessManager& network() {
    // Created on first use and never deleted, so it is not torn down among the static objects at
    // exit.
    static QNetworkAccessManager* manager = new QNetworkAccessManager;
    return *manager;
}

// Account pictures are only fetched over https (http to this computer for tests and self-hosting).
bool isAllowedPictureURL(const QUrl& url) {
    return Endpoints::isAcceptable(url);
}

} // namespace

CloudAvatarView::CloudAvatarView(qreal size, QWidget* parent) : QWidget(parent), size_(size) {
    const int side = int(std::lround(size));
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("Account picture"));
    reloadImage();
}

void CloudAvatarView::setSourceForTesting(std::optional<Source> source) {
    sourceOverride() = std::move(source);
}

bool CloudAvatarView::isCached(const QUrl& url) {
    return cache().contains(url);
}

void CloudAvatarView::clearCacheForTesting() {
    cache().clear();
}

void CloudAvatarView::reloadImage() {
    const bool isSignedIn = signedIn();
    const std::optional<QUrl> url = isSignedIn ? avatarURL() : std::nullopt;
    if (isSignedIn && url) {
        if (QImage* cached = cache().object(*url)) {
            // The cache owns the object behind the pointer and may delete it on a later insert, so
            // the view keeps its own QImage.
            image_ = *cached;
            update();
            return;
        }
        showPlaceholder(true);
        if (loadingURL_ == url)
            return; // already downloading
        // Must be set before the call below: a refused address runs finish at once, which compares
        // and clears this field. Set afterwards, it would stay behind and make later reloads
        // believe a download is running.
        loadingURL_ = url;
        startDownload(*url);
        return;
    }
    // Forgetting the address makes a download still under way leave this view alone when it ends.
    loadingURL_.reset();
    showPlaceholder(isSignedIn);
}

void CloudAvatarView::showPlaceholder(bool isSignedIn) {
    image_.reset();
    placeholderSignedIn_ = isSignedIn;
    if (emphasized_)
        placeholderAccent_ = Appearance::withAlpha(Qt::white, 0.3);
    else
        placeholderAccent_ = Appearance::color(isSignedIn ? SystemColor::controlAccent : SystemColor::gray, this);
    update();
}

void CloudAvatarView::startDownload(const QUrl& url) {
    QPointer<CloudAvatarView> self(this);
    // Caches first and looks at the view second, so a picture is kept even if the view was
    // destroyed meanwhile. After a failure only loadingURL_ is cleared: the placeholder stays, and
    // the next reloadImage call may try again. After a success reloadImage checks the sign-in
    // state anew, which may have changed during the download.
    auto finish = [self, url](std::optional<QImage> picture) {
        if (picture)
            cache().insert(url, new QImage(*picture));
        if (!self || self->loadingURL_ != url)
            return;
        self->loadingURL_.reset();
        if (picture)
            self->reloadImage();
    };
    if (!isAllowedPictureURL(url)) {
        finish(std::nullopt);
        return;
    }
    QNetworkRequest request(url);
    // Redirects are not followed: a picture address that moves elsewhere is simply not shown.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(15000);
    QNetworkReply* reply = network().get(request);
    // The total is -1 while the length is unknown, so the received count is checked as well.
    // Aborting still emits finished, which leads to the error branch below.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > maxPictureBytes || total > maxPictureBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, finish] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An unfollowed redirect can arrive without a network error; its 3xx status makes it fail
        // here.
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
            finish(std::nullopt);
            return;
        }
        // Asking for one byte beyond the cap tells a full-size answer from a larger one: 2,097,152
        // bytes pass, 2,097,153 do not.
        QByteArray bytes = reply->read(maxPictureBytes + 1);
        if (bytes.size() > maxPictureBytes) {
            finish(std::nullopt);
            return;
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // A small file can decode into a huge image, so the decoded size is capped too, in
        // megabytes. At 4 bytes a pixel, 4000 × 4000 fits and 5000 × 5000 yields a null image. The
        // setting is static in Qt and applies to every QImageReader in the process.
        reader.setAllocationLimit(64);
        QImage image = reader.read();
        if (image.isNull()) {
            finish(std::nullopt);
            return;
        }
        // Keep the cache small: an account picture is never shown larger than this.
        if (image.width() > 256 || image.height() > 256)
            image = image.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        finish(image);
    });
}

void CloudAvatarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r(rect());
    QPainterPath circle;
    circle.addEllipse(r);
    painter.setClipPath(circle);
    if (image_) {
        // Fill the circle, cropping the longer side.
        const QSizeF s = QSizeF(image_->size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
        // A 256 × 128 picture in a 32-wide view scales to 64 × 32 and starts at x = -16; the clip
        // hides 16 on each side.
        painter.drawImage(
            QRectF(r.center().x() - s.width() / 2, r.center().y() - s.height() / 2, s.width(), s.height()), *image_);
        return;
    }
    // A person in white on a disc of the accent colour.
    painter.fillPath(circle, placeholderAccent_);
    const qreal head = r.width() * 0.36;
    painter.setBrush(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(r.center().x() - head / 2, r.height() * 0.2, head, head));
    const qreal bodyW = r.width() * 0.68;
    // At size 100 this ellipse spans y from 62 to 122; the circular clip cuts off its lower part,
    // leaving the shoulders.
    painter.drawEllipse(QRectF(r.center().x() - bodyW / 2, r.height() * 0.62, bodyW, r.height() * 0.6));
}

void CloudAvatarView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The placeholder's accent is a stored colour and has to be worked out again, using the
    // remembered sign-in state; a picture does not depend on the appearance.
    if (Appearance::isAppearanceChange(event) && !image_)
        showPlaceholder(placeholderSignedIn_);
}
