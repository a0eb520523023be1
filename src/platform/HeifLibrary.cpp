#include "platform/HeifLibrary.h"

#include "platform/TraceLog.h"

#include <QStringList>
#include <dlfcn.h>
#include <memory>
#include <type_traits>

namespace {
// The shared object of the major version the headers describe (its soname carries the major number).
static_assert(LIBHEIF_NUMERIC_VERSION >> 24 >= 1);
const QByteArray soname = "libheif.so." + QByteArray::number(LIBHEIF_NUMERIC_VERSION >> 24);

struct Loaded {
    std::unique_ptr<HeifLibrary> library;
    QString error;
};

Loaded load() {
    // Never closed: images decoded later must not find the code gone, and the codecs keep threads.
    void* handle = dlopen(soname.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return {nullptr, why ? QString::fromLocal8Bit(why) : QString::fromLatin1(soname + " could not be opened")};
    }
    auto library = std::make_unique<HeifLibrary>();
    QStringList missing;
    auto resolve = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
        if (!function)
            missing << QString::fromLatin1(name);
    };
#define GF_HEIF_RESOLVE(name) resolve(library->name, "heif_" #name);
    GF_HEIF_FUNCTIONS(GF_HEIF_RESOLVE)
#undef GF_HEIF_RESOLVE
    if (!missing.isEmpty()) {
        dlclose(handle);
        return {nullptr,
                QStringLiteral("%1 lacks %2").arg(QString::fromLatin1(soname), missing.join(QStringLiteral(", ")))};
    }
    return {std::move(library), {}};
}
} // namespace

const HeifLibrary* HeifLibrary::shared(QString* error) {
    static const Loaded loaded = [] {
        Loaded result = load();
        if (!result.library)
            debugTrace(QStringLiteral("[Glintframe] HEIC/AVIF unavailable: %1").arg(result.error));
        return result;
    }();
    if (!loaded.library && error)
        *error = loaded.error;
    return loaded.library.get();
}
