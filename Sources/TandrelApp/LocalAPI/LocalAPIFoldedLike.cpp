#include "TandrelApp/LocalAPI/LocalAPIFoldedLike.hpp"

#include <optional>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "TandrelCore/Foundation/ICUText.hpp"

namespace tandrel {

namespace {

// Case-folded code points without combining marks.
std::vector<char32_t> folded(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decomposition = icu::Normalizer2::getNFDInstance(status);
    const icu::UnicodeString source = icuString(text);
    icu::UnicodeString decomposed = U_SUCCESS(status) ? decomposition->normalize(source, status) : source;
    if (U_FAILURE(status)) {
        decomposed = source;
    }
    decomposed.foldCase();
    std::vector<char32_t> points;
    for (int32_t index = 0; index < decomposed.length(); index = decomposed.moveIndex32(index, 1)) {
        const UChar32 point = decomposed.char32At(index);
        if (u_charType(point) != U_NON_SPACING_MARK) {
            points.push_back(static_cast<char32_t>(point));
        }
    }
    return points;
}

struct Token {
    enum class Kind { literal, any, one } kind;
    char32_t point = 0;
};

void foldedLikeFunction(sqlite3_context* context, int count, sqlite3_value** values) {
    // like(pattern, text[, escape])
    const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[1]));
    if (pattern == nullptr || text == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    char32_t escape = 0;
    if (count == 3) {
        const auto* escapeText = reinterpret_cast<const char*>(sqlite3_value_text(values[2]));
        const std::vector<char32_t> points = escapeText ? folded(escapeText) : std::vector<char32_t>{};
        if (points.size() != 1) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = points.front();
    }
    sqlite3_result_int(context, localAPIFoldedLike(pattern, text, escape) ? 1 : 0);
}

}  // namespace

bool localAPIFoldedLike(std::string_view pattern, std::string_view text, char32_t escape) {
    std::vector<Token> tokens;
    const std::vector<char32_t> patternPoints = folded(pattern);
    for (std::size_t index = 0; index < patternPoints.size(); ++index) {
        const char32_t point = patternPoints[index];
        if (escape != 0 && point == escape && index + 1 < patternPoints.size()) {
            tokens.push_back({Token::Kind::literal, patternPoints[++index]});
        } else if (point == U'%') {
            tokens.push_back({Token::Kind::any});
        } else if (point == U'_') {
            tokens.push_back({Token::Kind::one});
        } else {
            tokens.push_back({Token::Kind::literal, point});
        }
    }
    const std::vector<char32_t> points = folded(text);
    // Wildcard matching with one backtrack point: the last "%" seen.
    std::size_t token = 0;
    std::size_t point = 0;
    std::optional<std::size_t> star;
    std::size_t starPoint = 0;
    while (point < points.size()) {
        if (token < tokens.size() && tokens[token].kind == Token::Kind::any) {
            star = token++;
            starPoint = point;
        } else if (token < tokens.size() &&
                   (tokens[token].kind == Token::Kind::one || tokens[token].point == points[point])) {
            ++token;
            ++point;
        } else if (star) {
            token = *star + 1;
            point = ++starPoint;
        } else {
            return false;
        }
    }
    while (token < tokens.size() && tokens[token].kind == Token::Kind::any) {
        ++token;
    }
    return token == tokens.size();
}

void installLocalAPIFoldedLike(sqlite3* db) {
    sqlite3_create_function(db, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, foldedLikeFunction, nullptr,
                            nullptr);
    sqlite3_create_function(db, "like", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, foldedLikeFunction, nullptr,
                            nullptr);
}

}  // namespace tandrel
