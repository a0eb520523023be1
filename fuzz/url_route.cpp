// glintframe:// links handed to the program by the desktop: any text is read without harm, and only
// the routes the program knows are taken.
#include "FuzzApplication.h"
#include "app/UrlRoute.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString raw = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const UrlRoute route = UrlRoute::parse(raw);
    FUZZ_CHECK(route.kind == UrlRoute::Kind::ignored || raw.startsWith(QLatin1String("glintframe://")));
    FUZZ_CHECK(!route.token || (route.kind == UrlRoute::Kind::cloudAuth && !route.token->isEmpty()));
    return 0;
}
