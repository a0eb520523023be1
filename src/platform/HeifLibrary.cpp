/*
 * Opens libheif at run time and fills a table of function pointers, which is handed out only if
 * loading succeeds as a whole. shared() keeps the outcome of load() for the rest of the run.
 */
#include "platform/HeifLibrary.h"

#include "platform/LazyLibrary.h"
#include "platform/TraceLog.h"

#include <memory>

namespace {
// The shared object of the major version the headers describe (its soname carries the major number).
static_assert(LIBHEIF_NUMERIC_VERSION >> 24 >= 1);
// A numeric version of 0x01100000 shifted right by 24 gives 1, hence "libheif.so.1".
const QByteArray soname = "libheif.so." + QByteArray::number(LIBHEIF_NUMERIC_VERSION >> 24);

struct Loaded {
    std::unique_ptr<HeifLibrary> library;
    QString error;
};

Loaded load() {
    LazyLibrary library(soname);
    auto heif = std::make_unique<HeifLibrary>();
#define GF_HEIF_RESOLVE(name) library.require(heif->name, "heif_" #name);
    GF_HEIF_FUNCTIONS(GF_HEIF_RESOLVE)
#undef GF_HEIF_RESOLVE
    if (!library.finish())
        return {nullptr, library.error()};
    return {std::move(heif), {}};
}
} // namespace

const HeifLibrary* HeifLibrary::shared(QString* error) {
    // A failure is kept too, so it is traced once and not retried.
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
