#pragma once

#include "platform/Appearance.h"

#include <QList>
#include <QString>

class QImage;
class QWidget;
class SettingsCardBox;
class SystemLabel;

// Recurring pieces of settings pages, assembled from the settings building blocks. Each returns a new
// view ready to be placed.

// The view in a plain container, 4 points in from the left and right.
QWidget* settingsInsetContainer(QWidget* view);
// A card holding the views in a vertical stack (no spacing), each as wide as the card.
SettingsCardBox* makeSettingsCardStack(const QList<QWidget*>& views);
// A card holding the view 14 points in from every edge.
SettingsCardBox* makeSettingsCard(QWidget* view);
// leading view | title over detail lines | trailing views. The labels are restyled as header text.
QWidget* makeSettingsHeaderRow(QWidget* leading, SystemLabel* title, const QList<SystemLabel*>& details,
                               const QList<QWidget*>& trailing);
// A 32-point line: a tinted symbol and a title.
QWidget* makeSettingsIconLabelRow(const QString& symbol, const QString& title, const DynamicColor& tint);
// The shared "opens in browser" arrow (a template image, black on transparent), cropped to the glyph;
// the same object on every call, or null when the icon set lacks it.
const QImage* settingsExternalLinkImage();
