#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "TandrelApp/Summaries/SummaryBackendAdapter.hpp"

namespace tandrel {

// How the program makes each summary backend, by id: the program installs the makers of the
// backends it is built with once at start-up (tests install stand-ins). Backend selection reads
// it; each made backend is a fresh value. Thread-safe.
class SummaryBackendCatalog {
public:
    using Maker = std::function<std::shared_ptr<const SummaryBackendAdapter>()>;

    SummaryBackendCatalog() = delete;

    static void install(std::map<std::string, Maker> makers);
    // The backend of an id that has a maker; a backend that fails every request with a clear
    // error for one of the eight ids whose backend this program was built without.
    static std::shared_ptr<const SummaryBackendAdapter> make(const std::string& id);
};

}  // namespace tandrel
