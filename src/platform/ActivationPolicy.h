#pragma once

#include <QObject>

// Whether the program currently acts as an ordinary windowed application ("regular") or lives in the
// tray only ("accessory"). Linux desktops have no Dock icon to show or hide, so this only keeps the
// state and announces changes; the tray icon stays in both.
class ActivationPolicy : public QObject {
    Q_OBJECT
public:
    enum class Policy { accessory, regular };

    static ActivationPolicy& shared();

    Policy policy() const { return policy_; }
    // Every call counts, also one that does not change the state.
    void setPolicy(Policy policy);
    int setCount() const { return setCount_; }

Q_SIGNALS:
    void policyChanged(ActivationPolicy::Policy policy);

private:
    Policy policy_ = Policy::accessory;
    int setCount_ = 0;
};
