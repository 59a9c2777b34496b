#pragma once

// The records that the library store's stop-job and media deletion operations take and return.
#include "TandrelCore/ClaimedMeetingStopJob.hpp"
#include "TandrelCore/Date.hpp"
#include "TandrelCore/MeetingMediaDeletionOutboxEntry.hpp"
#include "TandrelCore/MeetingMediaDeletionResolution.hpp"
#include "TandrelCore/MeetingMediaDeletionSnapshot.hpp"
#include "TandrelCore/MeetingRecordingSavePolicy.hpp"
#include "TandrelCore/MeetingStopCompletion.hpp"
#include "TandrelCore/MeetingStopJob.hpp"
#include "TandrelCore/MeetingStopJobClaimToken.hpp"
#include "TandrelCore/MeetingStopJobCreation.hpp"
#include "TandrelCore/MeetingStopJobSQLiteBoundary.hpp"
#include "TandrelCore/MeetingStopMediaTargetReceipt.hpp"
#include "TandrelCore/MeetingStopSaveDecision.hpp"
#include "TandrelCore/UUID.hpp"
