#include "MeetingPolicyKit/Detection/MeetingAutoStopVerdict.hpp"

#include "TandrelCore/Foundation/Overloaded.hpp"

namespace tandrel {

std::string MeetingAutoStopVerdict::traceToken() const {
    return std::visit(
        Overloaded{
            [](const AwaitingEndConfirmation& awaiting) {
                return "awaitingEndConfirmation:" + std::string(tandrel::traceToken(awaiting.signal));
            },
            [](const Stop& stop) {
                return std::visit(Overloaded{
                                      [](const MeetingAutoStopStopReason::ConfirmedEnd& end) {
                                          return "stop:confirmedEnd:" + std::string(tandrel::traceToken(end.signal));
                                      },
                                      [](const MeetingAutoStopStopReason::SustainedAbsence&) {
                                          return std::string("stop:sustainedAbsence");
                                      },
                                  },
                                  stop.reason.value);
            },
            [](const KeepRecording&) { return std::string("keepRecording"); },
        },
        value);
}

}  // namespace tandrel
