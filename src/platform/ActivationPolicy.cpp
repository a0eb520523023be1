/*
 * Keeps one never-deleted shared policy, counts every setPolicy call and signals real changes
 * after storing them.
 */
#include "platform/ActivationPolicy.h"

ActivationPolicy& ActivationPolicy::shared() {
    static ActivationPolicy* instance = new ActivationPolicy;
    return *instance;
}

void ActivationPolicy::setPolicy(Policy policy) {
    ++setCount_;
    if (policy_ == policy)
        return;
    policy_ = policy;
    Q_EMIT policyChanged(policy);
}
