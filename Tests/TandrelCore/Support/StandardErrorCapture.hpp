#pragma once

#include <string>

namespace tandrel::testing {

// Captures what the process writes to file descriptor 2 while the value lives.
class StandardErrorCapture {
public:
    StandardErrorCapture();
    ~StandardErrorCapture();
    // Stops capturing (once) and returns everything written meanwhile.
    std::string finish();
    // Everything written so far, while capturing goes on.
    std::string sofar();

private:
    void drain();

    int savedDescriptor_ = -1;
    int readEnd_ = -1;
    std::string captured_;
};

}  // namespace tandrel::testing
