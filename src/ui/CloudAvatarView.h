#pragma once

#include <QImage>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

// The signed-in cloud account's picture as a round image, with a person symbol as placeholder while no
// picture is available. Pictures are downloaded once per address (https only, 2xx answers, a size cap)
// into a small cache shared by every view of the process.
class CloudAvatarView : public QWidget {
    Q_OBJECT
public:
    explicit CloudAvatarView(qreal size, QWidget* parent = nullptr);

    // Brings the shown image up to date with the sign-in state.
    void reloadImage();
    void showPlaceholder(bool signedIn);

    bool isEmphasized() const { return emphasized_; }
    void setEmphasized(bool emphasized) { emphasized_ = emphasized; }
    std::optional<QUrl> loadingURL() const { return loadingURL_; }
    qreal avatarSize() const { return size_; }

    // What the view shows: the picture, or none while the placeholder shows.
    std::optional<QImage> shownImage() const { return image_; }
    QColor placeholderAccent() const { return placeholderAccent_; }

    // Where the sign-in state and the picture's address come from (the cloud account manager); tests
    // replace them.
    struct Source {
        std::function<bool()> isSignedIn;
        std::function<std::optional<QUrl>()> avatarURL;
    };
    static void setSourceForTesting(std::optional<Source> source);

    static constexpr qint64 maxPictureBytes = 2 * 1024 * 1024;
    static constexpr int cacheCapacity = 16;
    static bool isCached(const QUrl& url);
    static void clearCacheForTesting();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void startDownload(const QUrl& url);

    qreal size_;
    std::optional<QUrl> loadingURL_;
    bool emphasized_ = false;
    bool placeholderSignedIn_ = false;
    std::optional<QImage> image_;
    QColor placeholderAccent_;
};
