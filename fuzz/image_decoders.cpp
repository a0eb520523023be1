// Image bytes from outside (pasted, dropped, opened): every decoder the program uses reads them without
// harm, within its size limits.
#include "FuzzApplication.h"
#include "platform/ImageCodec.h"

#include <QGuiApplication>

#include <cstdint>

// The application is made before the first input, so that its start is not counted in that input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzApplication<QGuiApplication>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const QImage image = ImageCodec::decodeBytes(bytes, 256, &error);
    FUZZ_CHECK(image.isNull() || (image.width() <= 256 && image.height() <= 256));
    (void)ImageCodec::sniff(bytes);
    return 0;
}
