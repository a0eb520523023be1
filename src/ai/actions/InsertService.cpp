#include "ai/actions/InsertService.h"

#include "platform/Clipboard.h"
#include "platform/TraceLog.h"

namespace InsertService {
void insert(const QString& text) {
    Clipboard::shared().setText(text);
    debugTrace(QStringLiteral("[Glintframe] insert: copied to the clipboard (typing into applications is not part "
                              "of this build)"));
}
} // namespace InsertService
