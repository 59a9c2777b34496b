#pragma once

// The records that the library store's stop-job and media deletion operations take and return.
#include "TandrelCore/MediaLifecycle/ClaimedMeetingStopJob.hpp"
#include "TandrelCore/Foundation/Date.hpp"
#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionOutboxEntry.hpp"
#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionResolution.hpp"
#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionSnapshot.hpp"
#include "TandrelCore/LibraryRecords/MeetingRecordingSavePolicy.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopCompletion.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJob.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobClaimToken.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobCreation.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobSQLiteBoundary.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopMediaTargetReceipt.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopSaveDecision.hpp"
#include "TandrelCore/Foundation/UUID.hpp"
