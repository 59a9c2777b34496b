#pragma once

namespace tandrel {

// One visitor out of several lambdas, for std::visit over a variant's alternatives.
template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace tandrel
