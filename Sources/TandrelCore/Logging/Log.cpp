#include "TandrelCore/Logging/Log.hpp"

#include <uuid/uuid.h>

#include <algorithm>
#include <vector>

#include "Concurrency/FailureReporting.hpp"
#include "TandrelCore/Logging/ProductionLogEmissionSink.hpp"

namespace tandrel {

namespace {

constexpr std::size_t kMaximumTokenBytes = 96;

bool isTokenByte(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == ':' || byte == '_';
}

}  // namespace

std::string sanitizedLogToken(std::string_view token) {
    const bool valid = !token.empty() && token.size() <= kMaximumTokenBytes &&
                       std::all_of(token.begin(), token.end(),
                                   [](char c) { return isTokenByte(static_cast<unsigned char>(c)); });
    return valid ? std::string(token) : std::string("invalid_token");
}

LogCorrelationID LogCorrelationID::fresh() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    char text[37];
    uuid_unparse_lower(uuid, text);
    return LogCorrelationID(text);
}

LogPublicField LogPublicField::count(StaticText key, std::int64_t value) {
    return {sanitizedLogToken(key.view()), std::to_string(value)};
}
LogPublicField LogPublicField::bytes(StaticText key, std::int64_t value) { return count(key, value); }
LogPublicField LogPublicField::seconds(StaticText key, std::int64_t value) { return count(key, value); }
LogPublicField LogPublicField::milliseconds(StaticText key, std::int64_t value) { return count(key, value); }
LogPublicField LogPublicField::sequence(StaticText key, std::int64_t value) { return count(key, value); }
LogPublicField LogPublicField::statusCode(std::int64_t value) { return count("status", value); }
LogPublicField LogPublicField::errorCode(std::int64_t value) { return count("error_code", value); }
LogPublicField LogPublicField::flag(StaticText key, bool value) {
    return {sanitizedLogToken(key.view()), value ? "true" : "false"};
}
LogPublicField LogPublicField::constant(StaticText key, StaticText value) {
    return {sanitizedLogToken(key.view()), sanitizedLogToken(value.view())};
}
LogPublicField LogPublicField::correlation(const LogCorrelationID& id) { return {"correlation", id.diagnosticToken()}; }

Log::Log(StaticText tag, StaticText category, LogEmissionSink sink)
    : tag_(sanitizedLogToken(tag.view())),
      category_(sanitizedLogToken(category.view())),
      emissionSink_(std::move(sink)) {}

Log::Log(StaticText tag, StaticText category) : Log(tag, category, nullptr) {
    emissionSink_ = ProductionLogEmissionSink::forCategory(category_);
}

#define TANDREL_DEFINE_LOG_CATEGORY(member, tag, category) \
    const Log& Log::member() {                             \
        static const Log instance(tag, category);          \
        return instance;                                   \
    }
TANDREL_LOG_CATEGORIES(TANDREL_DEFINE_LOG_CATEGORY)
#undef TANDREL_DEFINE_LOG_CATEGORY

void Log::publicNotice(StaticText event, std::initializer_list<LogPublicField> fields) const {
    emit(LogLevel::notice, event.view(), fields);
}
void Log::publicError(StaticText event, std::initializer_list<LogPublicField> fields) const {
    emit(LogLevel::error, event.view(), fields);
}
void Log::routeConcurrencyFailures() noexcept {
    setConcurrencyFailureReporter([](ConcurrencyFailure failure) noexcept {
        Log::app().emit(LogLevel::error, concurrencyFailureEvent(failure), {});
    });
}

void Log::notice(std::string_view) const { emit(LogLevel::notice, "legacy_notice_redacted", {}); }
void Log::error(std::string_view) const { emit(LogLevel::error, "legacy_error_redacted", {}); }
void Log::raw(std::string_view) const { emit(LogLevel::notice, "legacy_raw_redacted", {}); }
void Log::rawError(std::string_view) const { emit(LogLevel::error, "legacy_raw_error_redacted", {}); }

void Log::emit(LogLevel level, std::string_view event, std::initializer_list<LogPublicField> fields) const {
    std::string line = "[" + tag_ + "] " + sanitizedLogToken(event);
    std::vector<const std::string*> writtenKeys;
    writtenKeys.reserve(fields.size());
    bool droppedDuplicate = false;
    for (const LogPublicField& field : fields) {
        const bool seen = std::any_of(writtenKeys.begin(), writtenKeys.end(),
                                      [&](const std::string* key) { return *key == field.key(); });
        if (seen) {
            droppedDuplicate = true;
            continue;
        }
        writtenKeys.push_back(&field.key());
        line += ' ';
        line += field.key();
        line += '=';
        line += field.value();
    }
    if (droppedDuplicate) {
        line += " duplicate_field=true";
    }
    if (emissionSink_) {
        emissionSink_(LogEmission{level, tag_, category_, line, line});
    }
}

}  // namespace tandrel
