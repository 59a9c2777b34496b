#pragma once

#include <string>
#include <typeinfo>

namespace tandrel {

// The class name of a recorder without its namespaces ("AudioQueueInputRecorder"), as the
// selection latency events name the recorder they chose.
std::string recorderTypeName(const std::type_info& type);

template <typename Recorder>
std::string recorderTypeName(const Recorder& recorder) {
    return recorderTypeName(typeid(recorder));
}

}  // namespace tandrel
