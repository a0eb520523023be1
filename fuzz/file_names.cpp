// Screenshot file names from the user's prefix and date pattern: whatever they hold, the name is a
// single file name of at most 255 bytes, without "/", NUL or a leading dot.
#include "FuzzApplication.h"
#include "capture/output/ScreenshotFileNamePreferences.h"
#include "platform/UserDefaults.h"

#include <cstdint>

// The application is made before the first input, so that its start is not counted in that input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzApplication<QCoreApplication>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    static UserDefaults store(dir.path() + QStringLiteral("/defaults.json"));
    ScreenshotFileNamePreferences::setDefaults(&store);
    // The input is the prefix, a NUL, the custom pattern, a NUL, the time in seconds.
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> parts = input.split('\0');
    const QString prefix = QString::fromUtf8(parts.value(0));
    const QString pattern = QString::fromUtf8(parts.value(1));
    const qint64 seconds = parts.value(2).left(11).toLongLong() % (400LL * 365 * 86400);
    const QDateTime date = QDateTime::fromSecsSinceEpoch(seconds);

    ScreenshotFileNamePreferences::setPrefix(prefix);
    ScreenshotFileNamePreferences::setCustomPattern(pattern);
    for (const ScreenshotDateFormatPreset preset : ScreenshotDateFormatPresets::allCases()) {
        ScreenshotFileNamePreferences::setPreset(preset);
        const QString name = ScreenshotFileNamePreferences::fileName(date, QStringLiteral("png"));
        const QByteArray bytes = name.toUtf8();
        FUZZ_CHECK(!bytes.isEmpty() && bytes.size() <= 255);
        FUZZ_CHECK(!bytes.contains('/') && !bytes.contains('\0') && !bytes.startsWith('.'));
    }
    return 0;
}
