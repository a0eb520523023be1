#pragma once

#include "annotation/AnnotationCanvas.h"
#include "annotation/AnnotationStyle.h"
#include "annotation/AnnotationTool.h"
#include "capture/engine/CaptureEngine.h"

#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QString>
#include <optional>

// Everything a capture hands to the screenshot editor: the image, its annotations in the image's
// points, the history session it belongs to, where and with which style and tool the editor opens,
// and the application that gets the focus back when the editor closes.
struct CaptureEditorHandOff {
    QImage image;
    AnnotationCanvas canvas;
    double scale = 1.0;
    std::optional<QString> historySessionID;
    QPointer<QScreen> targetScreen;
    AnnotationStyle style = AnnotationStyle::makeDefault(Qt::red);
    AnnotationTool initialTool = AnnotationTool::select;
    std::optional<OriginatingApplication> reactivatedApplication;
};
