#pragma once

// The SQL scripts that the numbered library migrations run (M21 is followed by the
// deletion-guard triggers, which are built from their definitions).
namespace tandrel::migration_texts {

extern const char* const kM1;
extern const char* const kM2;
extern const char* const kM15;
extern const char* const kM17;
extern const char* const kM19;
extern const char* const kM20;
extern const char* const kM21;
extern const char* const kM23;
extern const char* const kM24;
extern const char* const kM25;
extern const char* const kM26;

}  // namespace tandrel::migration_texts
