#pragma once

#include <QPushButton>
#include <functional>

// A push button that runs a stored handler with itself when clicked.
class HomeClosureButton : public QPushButton {
    Q_OBJECT
public:
    HomeClosureButton(const QString& title, std::function<void(HomeClosureButton*)> handler,
                      QWidget* parent = nullptr);

    std::function<void(HomeClosureButton*)> handler;
    void performHandler();
};
