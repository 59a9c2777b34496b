#pragma once

#include "Concurrency/Error.hpp"

namespace tandrel {

// A checked transaction found the connection in a transaction state it did not expect, so the
// connection may still be inside a transaction.
class DictationStoreTransactionError : public Error {
public:
    enum class Case { unknownTransactionState };
    static constexpr const char* kDomain = "TandrelCore.DictationStoreTransactionError";

    static DictationStoreTransactionError unknownTransactionState() { return DictationStoreTransactionError(); }
    Case errorCase() const noexcept { return Case::unknownTransactionState; }
    bool operator==(const DictationStoreTransactionError&) const { return true; }

private:
    DictationStoreTransactionError()
        : Error(kDomain, 0, "The library transaction ended in an unknown state.") {}
};

}  // namespace tandrel
