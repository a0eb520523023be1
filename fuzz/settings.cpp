// The settings file as it may be found on disk: whatever loads survives a save and a reload unchanged.
#include "FuzzApplication.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <cstdint>

// The application is made before the first input, so that its start is not counted in that input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzApplication<QCoreApplication>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/defaults.json");
    QFile::remove(path);
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    QVariantMap loaded;
    {
        UserDefaults store(path);
        for (const QString& key : store.keys())
            loaded.insert(key, store.object(key));
        // Written back as this program writes it.
        store.setValue(QStringLiteral("\x01fuzz"), true);
        store.remove(QStringLiteral("\x01fuzz"));
        FUZZ_CHECK(store.synchronize());
    }
    UserDefaults reloaded(path);
    FUZZ_CHECK(reloaded.keys().size() == loaded.size());
    for (auto it = loaded.cbegin(); it != loaded.cend(); ++it) {
        const QVariant again = reloaded.object(it.key());
        FUZZ_CHECK(again.typeId() == it.value().typeId());
        FUZZ_CHECK(again == it.value() || again.toString() == it.value().toString());
        // The typed readers take every value without harm.
        (void)reloaded.boolValue(it.key());
        (void)reloaded.doubleValue(it.key());
        (void)reloaded.integerValue(it.key());
    }
    // Files kept aside as unreadable do not pile up between inputs.
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
        QFile::remove(dir.path() + QLatin1Char('/') + name);
    return 0;
}
