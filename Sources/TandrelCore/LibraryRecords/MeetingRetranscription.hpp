#pragma once

#include <string>
#include <vector>

#include "TandrelCore/LibraryRecords/MeetingTemplateKind.hpp"

namespace tandrel {

// The notes template a meeting's notes were made with.
struct MeetingTemplateSelection {
    std::string id;
    std::string name;
    MeetingTemplateKind kind;
    std::string prompt;
    bool operator==(const MeetingTemplateSelection&) const = default;
};

using MeetingRetranscriptionTemplateSelection = MeetingTemplateSelection;

// The meeting as the re-transcription write finds it under the write lock.
struct MeetingRetranscriptionWriteSnapshot {
    std::string rawTranscript;
    // The display labels of the meeting's speakers, in cluster-key order.
    std::vector<std::string> speakerDisplayLabels;
    bool operator==(const MeetingRetranscriptionWriteSnapshot&) const = default;
};

// What a re-transcription produced: the transcript before it is merged with the stored one, and the
// notes made from it.
struct MeetingRetranscriptionWrite {
    std::string candidateTranscript;
    std::string formattedNotes;
    MeetingRetranscriptionTemplateSelection selectedTemplate;
    bool operator==(const MeetingRetranscriptionWrite&) const = default;
};

}  // namespace tandrel
