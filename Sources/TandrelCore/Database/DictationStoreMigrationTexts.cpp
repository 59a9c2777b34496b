// The SQL texts of the library migrations, exactly as executed.
#include "TandrelCore/Database/DictationStoreMigrationTexts.hpp"

namespace tandrel::migration_texts {

const char* const kM1 = R"sql(CREATE TABLE IF NOT EXISTS dictations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL,
    duration_seconds REAL,
    raw_text TEXT,
    app_context TEXT,
    word_count INTEGER NOT NULL DEFAULT 0,
    source TEXT NOT NULL DEFAULT 'dictation',
    started_at TEXT,
    ended_at TEXT,
    created_at TEXT DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_dictations_timestamp ON dictations(timestamp DESC);

CREATE TABLE IF NOT EXISTS computer_use_traces (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    dictation_id INTEGER NOT NULL UNIQUE REFERENCES dictations(id) ON DELETE CASCADE,
    final_status TEXT NOT NULL,
    final_message TEXT NOT NULL,
    trace_json TEXT NOT NULL,
    created_at TEXT DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_computer_use_traces_dictation_id ON computer_use_traces(dictation_id);

CREATE TABLE IF NOT EXISTS meetings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    calendar_event_id TEXT,
    start_time TEXT NOT NULL,
    end_time TEXT,
    duration_seconds REAL,
    raw_transcript TEXT,
    formatted_notes TEXT,
    mic_audio_path TEXT,
    system_audio_path TEXT,
    saved_recording_path TEXT,
    meeting_status TEXT NOT NULL DEFAULT 'completed',
    manual_notes TEXT NOT NULL DEFAULT '',
    word_count INTEGER NOT NULL DEFAULT 0,
    selected_template_id TEXT,
    selected_template_name TEXT,
    selected_template_kind TEXT,
    selected_template_prompt TEXT,
    source TEXT NOT NULL DEFAULT 'meeting',
    created_at TEXT DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_meetings_start_time ON meetings(start_time DESC);
CREATE UNIQUE INDEX IF NOT EXISTS idx_meetings_calendar_event_id ON meetings(calendar_event_id) WHERE calendar_event_id IS NOT NULL;

CREATE TABLE IF NOT EXISTS meeting_transcript_checkpoints (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    meeting_id INTEGER NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    timestamp_label TEXT NOT NULL,
    speaker TEXT NOT NULL,
    start_seconds REAL NOT NULL,
    end_seconds REAL NOT NULL,
    text TEXT NOT NULL,
    created_at TEXT DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_meeting_transcript_checkpoints_meeting
    ON meeting_transcript_checkpoints(meeting_id, start_seconds, id);)sql";

const char* const kM2 = R"sql(CREATE TABLE IF NOT EXISTS meeting_folders (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT DEFAULT (datetime('now'))
);)sql";

const char* const kM15 = R"sql(CREATE TABLE IF NOT EXISTS speaker_profiles (
    id TEXT PRIMARY KEY,
    name TEXT,
    is_owner INTEGER NOT NULL DEFAULT 0,
    embedding TEXT NOT NULL,
    embedding_dim INTEGER NOT NULL,
    duration_seconds REAL NOT NULL DEFAULT 0,
    update_count INTEGER NOT NULL DEFAULT 1,
    source TEXT NOT NULL DEFAULT 'auto',
    created_at TEXT DEFAULT (datetime('now')),
    updated_at TEXT DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS meeting_speakers (
    meeting_id INTEGER NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    cluster_key TEXT NOT NULL,
    display_label TEXT NOT NULL,
    profile_id TEXT REFERENCES speaker_profiles(id) ON DELETE SET NULL,
    similarity REAL,
    speech_seconds REAL NOT NULL DEFAULT 0,
    embedding TEXT,
    created_at TEXT DEFAULT (datetime('now')),
    PRIMARY KEY (meeting_id, cluster_key)
);
CREATE INDEX IF NOT EXISTS idx_meeting_speakers_profile ON meeting_speakers(profile_id);)sql";

const char* const kM17 = R"sql(CREATE TABLE IF NOT EXISTS active_speaker_events (
    meeting_id INTEGER NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    event_index INTEGER NOT NULL,
    timestamp_seconds REAL NOT NULL,
    name TEXT NOT NULL,
    PRIMARY KEY (meeting_id, event_index)
);
CREATE INDEX IF NOT EXISTS idx_active_speaker_events_meeting ON active_speaker_events(meeting_id);)sql";

const char* const kM19 = R"sql(CREATE TABLE IF NOT EXISTS dictation_recovery_receipts (
    recovery_key TEXT PRIMARY KEY,
    payload_sha256 TEXT NOT NULL,
    dictation_id INTEGER NOT NULL,
    committed_at TEXT NOT NULL DEFAULT (datetime('now'))
))sql";

const char* const kM20 = R"sql(CREATE TABLE meeting_stop_jobs (
    job_id TEXT NOT NULL PRIMARY KEY,
    session_id TEXT NOT NULL UNIQUE,
    meeting_id INTEGER NOT NULL UNIQUE REFERENCES meetings(id) ON DELETE RESTRICT,
    state TEXT NOT NULL CHECK (state IN ('promoting', 'ready', 'claimed', 'completed')),
    save_policy TEXT NOT NULL CHECK (save_policy IN ('never', 'prompt', 'always')),
    save_decision TEXT CHECK (save_decision IS NULL OR save_decision IN ('save', 'discard')),
    meeting_start_ms INTEGER NOT NULL,
    ended_at_ms INTEGER NOT NULL,
    last_mic_chunk_start_sample INTEGER,
    last_mic_chunk_sample_count INTEGER,
    last_system_chunk_start_sample INTEGER,
    last_system_chunk_sample_count INTEGER,
    claim_owner TEXT,
    claim_expires_at_ms INTEGER,
    attempt_count INTEGER NOT NULL DEFAULT 0 CHECK (attempt_count >= 0),
    created_at_ms INTEGER NOT NULL,
    updated_at_ms INTEGER NOT NULL,
    CHECK (
        (state = 'claimed' AND claim_owner IS NOT NULL AND claim_expires_at_ms IS NOT NULL)
        OR (state != 'claimed' AND claim_owner IS NULL AND claim_expires_at_ms IS NULL)
    ),
    CHECK ((last_mic_chunk_start_sample IS NULL) = (last_mic_chunk_sample_count IS NULL)),
    CHECK ((last_system_chunk_start_sample IS NULL) = (last_system_chunk_sample_count IS NULL)),
    CHECK (updated_at_ms >= created_at_ms),
    CHECK (
        (state = 'promoting' AND save_decision IS NULL)
        OR state IN ('ready', 'claimed')
        OR (state = 'completed' AND save_decision IS NOT NULL)
    ),
    CHECK (
        save_decision IS NULL
        OR (save_policy = 'never' AND save_decision = 'discard')
        OR (save_policy = 'always' AND save_decision = 'save')
        OR save_policy = 'prompt'
    )
);
CREATE INDEX idx_meeting_stop_jobs_state
    ON meeting_stop_jobs(state, created_at_ms, job_id);

CREATE TABLE meeting_stop_job_media (
    job_id TEXT NOT NULL REFERENCES meeting_stop_jobs(job_id) ON DELETE CASCADE,
    role TEXT NOT NULL CHECK (role IN ('last_mic_chunk', 'last_system_chunk', 'raw_mic', 'system_audio', 'retained_audio')),
    source_path TEXT NOT NULL,
    target_path TEXT NOT NULL,
    byte_count INTEGER NOT NULL CHECK (byte_count > 0),
    sha256 TEXT NOT NULL CHECK (length(sha256) = 64 AND sha256 NOT GLOB '*[^0-9a-f]*'),
    source_device INTEGER NOT NULL,
    source_inode INTEGER NOT NULL,
    target_device INTEGER,
    target_inode INTEGER,
    CHECK ((target_device IS NULL) = (target_inode IS NULL)),
    PRIMARY KEY (job_id, role)
);
CREATE INDEX idx_meeting_stop_job_media_job
    ON meeting_stop_job_media(job_id, role);)sql";

const char* const kM21 = R"sql(CREATE TABLE meeting_media_deletion_outbox (
    entry_id TEXT NOT NULL PRIMARY KEY,
    batch_id TEXT NOT NULL,
    evidence_kind TEXT NOT NULL CHECK (evidence_kind IN ('identity', 'absence')),
    path TEXT NOT NULL,
    device INTEGER NOT NULL CHECK (device >= 0),
    inode INTEGER NOT NULL CHECK (inode >= 0),
    byte_count INTEGER NOT NULL CHECK (byte_count >= 0),
    sha256 TEXT NOT NULL,
    parent_path TEXT NOT NULL,
    parent_device INTEGER NOT NULL CHECK (parent_device >= 0),
    parent_inode INTEGER NOT NULL CHECK (parent_inode >= 0),
    root_path TEXT NOT NULL,
    root_device INTEGER NOT NULL CHECK (root_device >= 0),
    root_inode INTEGER NOT NULL CHECK (root_inode > 0),
    state TEXT NOT NULL CHECK (state IN ('pending', 'claimed', 'resolved')),
    claim_owner TEXT,
    claim_expires_at_ms INTEGER,
    attempt_count INTEGER NOT NULL DEFAULT 0 CHECK (attempt_count >= 0),
    created_at_ms INTEGER NOT NULL,
    updated_at_ms INTEGER NOT NULL,
    CHECK (
        (state = 'claimed' AND claim_owner IS NOT NULL AND length(claim_owner) BETWEEN 1 AND 128
            AND claim_expires_at_ms IS NOT NULL)
        OR (state != 'claimed' AND claim_owner IS NULL AND claim_expires_at_ms IS NULL)
    ),
    CHECK (path LIKE '/%' AND parent_path LIKE '/%' AND root_path LIKE '/%'),
    CHECK (
        (evidence_kind = 'identity' AND inode > 0 AND byte_count >= 0
            AND parent_inode > 0
            AND length(sha256) = 64 AND sha256 NOT GLOB '*[^0-9a-f]*')
        OR (evidence_kind = 'absence' AND device = 0 AND inode = 0
            AND byte_count = 0 AND sha256 = ''
            AND ((parent_inode = 0 AND parent_device = 0) OR parent_inode > 0))
    ),
    CHECK (updated_at_ms >= created_at_ms),
    UNIQUE (
        evidence_kind, path, device, inode, byte_count, sha256,
        parent_path, parent_device, parent_inode,
        root_path, root_device, root_inode
    )
);
CREATE INDEX idx_meeting_media_deletion_outbox_claim
    ON meeting_media_deletion_outbox(state, claim_expires_at_ms, created_at_ms, entry_id);
CREATE INDEX idx_meeting_media_deletion_outbox_path
    ON meeting_media_deletion_outbox(path);

)sql";

const char* const kM23 = R"sql(CREATE TABLE meeting_library_import_receipts (
    source_instance_id TEXT NOT NULL
        CHECK (length(source_instance_id) BETWEEN 1 AND 128),
    source_meeting_id INTEGER NOT NULL CHECK (source_meeting_id > 0),
    payload_sha256 TEXT NOT NULL
        CHECK (length(payload_sha256) = 64 AND payload_sha256 NOT GLOB '*[^0-9a-f]*'),
    outcome TEXT NOT NULL CHECK (outcome IN ('baseline', 'imported', 'deduplicated')),
    destination_meeting_id INTEGER,
    committed_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (source_instance_id, source_meeting_id),
    CHECK (
        (outcome = 'baseline' AND destination_meeting_id IS NULL)
        OR (outcome IN ('imported', 'deduplicated') AND destination_meeting_id > 0)
    )
);
CREATE INDEX idx_meeting_library_import_receipts_source
    ON meeting_library_import_receipts(source_instance_id, source_meeting_id);)sql";

const char* const kM24 = R"sql(CREATE TABLE IF NOT EXISTS speaker_samples (
    profile_id TEXT PRIMARY KEY REFERENCES speaker_profiles(id) ON DELETE CASCADE,
    audio_path TEXT NOT NULL,
    source_meeting_id INTEGER REFERENCES meetings(id) ON DELETE SET NULL,
    start_seconds REAL,
    end_seconds REAL,
    seconds REAL NOT NULL DEFAULT 0,
    created_at TEXT DEFAULT (datetime('now'))
);)sql";

const char* const kM25 = R"sql(CREATE TABLE meeting_calendar_context (
    meeting_id INTEGER NOT NULL PRIMARY KEY
        REFERENCES meetings(id) ON DELETE CASCADE,
    event_identifier TEXT NOT NULL
        CHECK (length(event_identifier) BETWEEN 1 AND 2048),
    calendar_item_identifier TEXT NOT NULL
        CHECK (length(calendar_item_identifier) BETWEEN 1 AND 2048),
    external_identifier TEXT
        CHECK (external_identifier IS NULL OR length(external_identifier) BETWEEN 1 AND 2048),
    scheduled_start_time TEXT NOT NULL
        CHECK (length(scheduled_start_time) BETWEEN 1 AND 64),
    scheduled_end_time TEXT NOT NULL
        CHECK (length(scheduled_end_time) BETWEEN 1 AND 64),
    is_all_day INTEGER NOT NULL CHECK (is_all_day IN (0, 1)),
    time_zone_identifier TEXT
        CHECK (time_zone_identifier IS NULL OR length(time_zone_identifier) BETWEEN 1 AND 256),
    calendar_identifier TEXT
        CHECK (calendar_identifier IS NULL OR length(calendar_identifier) BETWEEN 1 AND 2048),
    calendar_title TEXT
        CHECK (calendar_title IS NULL OR length(calendar_title) BETWEEN 1 AND 1024),
    calendar_color_hex TEXT CHECK (
        calendar_color_hex IS NULL OR (
            length(calendar_color_hex) = 6
            AND calendar_color_hex NOT GLOB '*[^0-9A-Fa-f]*'
        )
    ),
    calendar_type TEXT NOT NULL
        CHECK (calendar_type IN ('local', 'caldav', 'exchange', 'subscription', 'birthday', 'unknown')),
    source_identifier TEXT
        CHECK (source_identifier IS NULL OR length(source_identifier) BETWEEN 1 AND 2048),
    source_title TEXT
        CHECK (source_title IS NULL OR length(source_title) BETWEEN 1 AND 1024),
    source_type TEXT NOT NULL CHECK (
        source_type IN ('local', 'exchange', 'caldav', 'mobile_me', 'subscribed', 'birthdays', 'unknown')
    ),
    is_subscribed INTEGER NOT NULL CHECK (is_subscribed IN (0, 1)),
    is_immutable INTEGER NOT NULL CHECK (is_immutable IN (0, 1)),
    location TEXT
        CHECK (location IS NULL OR length(location) BETWEEN 1 AND 4096),
    meeting_url TEXT
        CHECK (meeting_url IS NULL OR length(meeting_url) BETWEEN 1 AND 8192),
    occurrence_date TEXT
        CHECK (occurrence_date IS NULL OR length(occurrence_date) BETWEEN 1 AND 64),
    is_detached INTEGER NOT NULL CHECK (is_detached IN (0, 1)),
    has_recurrence_rules INTEGER NOT NULL CHECK (has_recurrence_rules IN (0, 1)),
    event_status TEXT NOT NULL
        CHECK (event_status IN ('none', 'confirmed', 'tentative', 'canceled', 'unknown')),
    availability TEXT NOT NULL CHECK (
        availability IN ('not_supported', 'busy', 'free', 'tentative', 'unavailable', 'unknown')
    )
);

CREATE TABLE meeting_calendar_participants (
    meeting_id INTEGER NOT NULL
        REFERENCES meeting_calendar_context(meeting_id) ON DELETE CASCADE,
    participant_index INTEGER NOT NULL
        CHECK (participant_index >= 0 AND participant_index < 250),
    display_name TEXT
        CHECK (display_name IS NULL OR length(display_name) BETWEEN 1 AND 512),
    is_current_user INTEGER NOT NULL CHECK (is_current_user IN (0, 1)),
    participant_role TEXT NOT NULL CHECK (
        participant_role IN ('unknown', 'required', 'optional', 'chair', 'non_participant')
    ),
    participant_type TEXT NOT NULL
        CHECK (participant_type IN ('unknown', 'person', 'room', 'resource', 'group')),
    participant_status TEXT NOT NULL CHECK (
        participant_status IN (
            'unknown', 'pending', 'accepted', 'declined', 'tentative',
            'delegated', 'completed', 'in_process'
        )
    ),
    is_organizer INTEGER NOT NULL CHECK (is_organizer IN (0, 1)),
    PRIMARY KEY (meeting_id, participant_index)
);)sql";

const char* const kM26 = R"sql(WITH alias_start AS (
    SELECT COALESCE(MAX(alias_ordinal) + 1, 0) AS first_ordinal
    FROM speaker_profiles
),
ordered_profiles AS (
    SELECT id,
           first_ordinal + ROW_NUMBER() OVER (
               ORDER BY COALESCE(created_at, ''), id
           ) - 1 AS ordinal
    FROM speaker_profiles, alias_start
    WHERE is_owner = 0 AND alias_ordinal IS NULL
)
UPDATE speaker_profiles
SET alias_ordinal = (
    SELECT ordinal
    FROM ordered_profiles
    WHERE ordered_profiles.id = speaker_profiles.id
)
WHERE is_owner = 0
  AND alias_ordinal IS NULL;

CREATE UNIQUE INDEX IF NOT EXISTS idx_speaker_profiles_alias_ordinal
    ON speaker_profiles(alias_ordinal);

CREATE TABLE IF NOT EXISTS speaker_profile_alias_state (
    singleton INTEGER NOT NULL PRIMARY KEY CHECK (singleton = 1),
    next_ordinal INTEGER NOT NULL CHECK (next_ordinal >= 0)
) WITHOUT ROWID;
INSERT INTO speaker_profile_alias_state (singleton, next_ordinal)
SELECT 1, COALESCE(MAX(alias_ordinal) + 1, 0)
FROM speaker_profiles
WHERE 1
ON CONFLICT(singleton) DO UPDATE SET
    next_ordinal = MAX(
        speaker_profile_alias_state.next_ordinal,
        excluded.next_ordinal
    );)sql";

}  // namespace tandrel::migration_texts
