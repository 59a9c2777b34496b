#include "TandrelApp/EchoCancellation/MeetingNeuralAec.hpp"

namespace tandrel {

MeetingNeuralAec::ProcessorLoaders MeetingNeuralAec::ProcessorLoaders::installed() {
    return {};
}

}  // namespace tandrel
