#pragma once

class QWidget;

// Lays out a widget and everything inside it now, deepest first. A layout passes a changed size up to
// the layout around it only when it is laid out again, which otherwise waits for the event loop: a size
// hint read right after showing or hiding a part deep inside would still be the old one.
void settleLayouts(QWidget* root);
