#include "annotation/AnnotationTextGeometry.h"

#include <gtest/gtest.h>

namespace {

// Watermark and text measurements depend on the font: the editor tests measure with DejaVu Sans so
// that the numbers are the same on every machine.
class PinnedEditorFont : public ::testing::Environment {
public:
    void SetUp() override { setAnnotationFontFamilyOverride(QStringLiteral("DejaVu Sans")); }
};

const auto* const kPinnedFont = ::testing::AddGlobalTestEnvironment(new PinnedEditorFont);

} // namespace
