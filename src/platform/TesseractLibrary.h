#pragma once

#include <tesseract/capi.h>

// The functions of Tesseract's C interface that text recognition calls.
#define GF_TESSERACT_FUNCTIONS(X)                                                                                      \
    X(TessBaseAPICreate)                                                                                               \
    X(TessBaseAPIDelete)                                                                                               \
    X(TessBaseAPIInit4)                                                                                                \
    X(TessBaseAPISetPageSegMode)                                                                                       \
    X(TessBaseAPISetVariable)                                                                                          \
    X(TessBaseAPIClear)                                                                                                \
    X(TessBaseAPIClearPersistentCache)                                                                                 \
    X(TessBaseAPISetImage)                                                                                             \
    X(TessBaseAPISetSourceResolution)                                                                                  \
    X(TessBaseAPIRecognize)                                                                                            \
    X(TessBaseAPIGetIterator)                                                                                          \
    X(TessResultIteratorGetUTF8Text)                                                                                   \
    X(TessResultIteratorNext)                                                                                          \
    X(TessResultIteratorDelete)                                                                                        \
    X(TessDeleteText)

// Tesseract's C interface, loaded the first time text is read instead of linked into the program. The
// library brings some fifty others (network, archive and image libraries among them) that would be
// mapped and relocated at every launch, and cost memory all day, in a tray program that usually never
// reads text itself (the history reads in a child process of its own). Each member has the type of the
// function it stands for; the library stays loaded until the process ends.
struct TesseractLibrary {
#define GF_TESSERACT_POINTER(name) decltype(&::name) name = nullptr;
    GF_TESSERACT_FUNCTIONS(GF_TESSERACT_POINTER)
#undef GF_TESSERACT_POINTER
    // The OpenMP runtime Tesseract comes with; null when it was built without one.
    void (*omp_set_num_threads)(int) = nullptr;
    void (*omp_set_dynamic)(int) = nullptr;

    // The library, loaded by the first call (once, whichever thread asks first); null when it or one of
    // the functions above cannot be found (the reason is logged once).
    static const TesseractLibrary* get();
};
