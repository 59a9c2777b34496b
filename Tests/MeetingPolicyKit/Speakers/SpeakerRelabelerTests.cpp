#include <gtest/gtest.h>

#include "MeetingPolicyKit/Speakers/SpeakerRelabeler.hpp"
