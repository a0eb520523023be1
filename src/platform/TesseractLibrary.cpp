#include "platform/TesseractLibrary.h"

#include <QByteArray>
#include <QDebug>
#include <dlfcn.h>
#include <memory>
#include <tesseract/version.h>

namespace {
// The name the installed headers' library is known by, so that a newer major version, whose
// interface may differ, is never picked up by mistake.
QByteArray libraryName() {
    return QByteArray("libtesseract.so.") + QByteArray::number(TESSERACT_MAJOR_VERSION);
}

template <typename Function> bool resolve(void* library, const char* name, Function& into) {
    into = reinterpret_cast<Function>(dlsym(library, name));
    return into != nullptr;
}

std::unique_ptr<TesseractLibrary> load() {
    const QByteArray name = libraryName();
    // Local: the library's symbols (and those of the libraries it brings) stay out of the program's
    // own lookup scope.
    void* library = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        qWarning().noquote() << "Text recognition: could not load" << name << "-" << dlerror();
        return nullptr;
    }
    auto lib = std::make_unique<TesseractLibrary>();
    bool complete = true;
#define GF_RESOLVE(function) complete = resolve(library, #function, lib->function) && complete
    GF_RESOLVE(TessBaseAPICreate);
    GF_RESOLVE(TessBaseAPIDelete);
    GF_RESOLVE(TessBaseAPIInit4);
    GF_RESOLVE(TessBaseAPISetPageSegMode);
    GF_RESOLVE(TessBaseAPISetVariable);
    GF_RESOLVE(TessBaseAPIClear);
    GF_RESOLVE(TessBaseAPIClearPersistentCache);
    GF_RESOLVE(TessBaseAPISetImage);
    GF_RESOLVE(TessBaseAPISetSourceResolution);
    GF_RESOLVE(TessBaseAPIRecognize);
    GF_RESOLVE(TessBaseAPIGetIterator);
    GF_RESOLVE(TessResultIteratorGetUTF8Text);
    GF_RESOLVE(TessResultIteratorNext);
    GF_RESOLVE(TessResultIteratorDelete);
    GF_RESOLVE(TessDeleteText);
#undef GF_RESOLVE
    if (!complete) {
        qWarning().noquote() << "Text recognition:" << name << "lacks functions this program uses";
        // Nothing has been made with it yet, so it can go again.
        dlclose(library);
        return nullptr;
    }
    // A library opened locally is searched together with its own dependencies, the OpenMP runtime among them.
    resolve(library, "omp_set_num_threads", lib->omp_set_num_threads);
    resolve(library, "omp_set_dynamic", lib->omp_set_dynamic);
    return lib;
}
} // namespace

const TesseractLibrary* TesseractLibrary::get() {
    // Never unloaded: engines and background passes may still use it while the process exits.
    static const TesseractLibrary* const library = load().release();
    return library;
}
