#pragma once

#include "Concurrency/Task.hpp"
#include "CorvKit/CorvControlModels.hpp"

namespace tandrel {

// The four control operations the server supervision needs of a server; each sends exactly the
// request of the client operation of the same name.
class CorvSidecarControlPlane {
public:
    virtual ~CorvSidecarControlPlane() = default;

    virtual Task<CorvHealth> health() const = 0;
    virtual Task<CorvAuthStatus> authStatus() const = 0;
    virtual Task<CorvAuthResult> authorize(CorvAuthRequest request) const = 0;
    virtual Task<void> shutdown() const = 0;
};

}  // namespace tandrel
