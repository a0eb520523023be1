#include "annotation/AnnotationTextGeometry.h"

#include <gtest/gtest.h>

namespace {

// Text measurements depend on the font; every annotation test measures with DejaVu Sans so that the
// numbers are the same on every machine.
class PinnedAnnotationFont : public ::testing::Environment {
public:
    void SetUp() override { setAnnotationFontFamilyOverride(QStringLiteral("DejaVu Sans")); }
};

const auto* const kPinnedFont = ::testing::AddGlobalTestEnvironment(new PinnedAnnotationFont);

} // namespace
