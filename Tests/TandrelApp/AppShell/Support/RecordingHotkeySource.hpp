#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "TandrelApp/AppShell/HotkeyEventSource.hpp"

namespace tandrel::testing {

// A key event source that the test types into, recording its starts and its grab.
class RecordingHotkeySource final : public HotkeyEventSource {
public:
    bool start(Handler handler) override
    {
        ++starts;
        handler_ = std::move(handler);
        return available;
    }
    void stop() override
    {
        handler_ = nullptr;
        grabbed.reset();
    }
    void grabCombination(std::uint64_t modifiers, std::uint16_t keyCode) override { grabbed = {modifiers, keyCode}; }
    void send(const HotkeyEvent& event) const
    {
        if (handler_) {
            handler_(event);
        }
    }
    bool isListening() const { return static_cast<bool>(handler_); }

    bool available = true;
    int starts = 0;
    std::optional<std::pair<std::uint64_t, std::uint16_t>> grabbed;

private:
    Handler handler_;
};

}  // namespace tandrel::testing
