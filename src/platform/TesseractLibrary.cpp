#include "platform/TesseractLibrary.h"

#include "platform/LazyLibrary.h"

#include <QByteArray>
#include <QDebug>
#include <memory>
#include <tesseract/version.h>

namespace {
std::unique_ptr<TesseractLibrary> load() {
    // The major version the installed headers describe: a newer one, whose interface may differ, is
    // never picked up by mistake.
    LazyLibrary library(QByteArray("libtesseract.so.") + QByteArray::number(TESSERACT_MAJOR_VERSION));
    auto tess = std::make_unique<TesseractLibrary>();
#define GF_TESSERACT_RESOLVE(name) library.require(tess->name, #name);
    GF_TESSERACT_FUNCTIONS(GF_TESSERACT_RESOLVE)
#undef GF_TESSERACT_RESOLVE
    library.lookUp(tess->omp_set_num_threads, "omp_set_num_threads");
    library.lookUp(tess->omp_set_dynamic, "omp_set_dynamic");
    if (!library.finish()) {
        qWarning().noquote() << "Text recognition: Tesseract could not be loaded -" << library.error();
        return nullptr;
    }
    return tess;
}
} // namespace

const TesseractLibrary* TesseractLibrary::get() {
    // Never unloaded: engines and background passes may still use it while the process exits.
    static const TesseractLibrary* const library = load().release();
    return library;
}
