#include "TandrelApp/LibraryViews/SymbolGlyphs.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tandrel {

namespace {

// Sorted by name. Code points from the font's own stylesheet
// (/usr/share/fonts-material-design-icons-iconfont/css/material-design-icons.css).
constexpr std::array<std::pair<std::string_view, char16_t>, 39> symbolGlyphTable{{
    {"app.badge", 0xe7f4},                         // notifications
    {"apple.terminal", 0xe86f},                    // code
    {"arrow.triangle.branch", 0xe0b6},             // call_split
    {"arrow.trianglehead.branch", 0xe0b6},         // call_split
    {"book", 0xe865},                              // book
    {"button.horizontal.top", 0xe312},             // keyboard
    {"calendar", 0xe935},                          // calendar_today
    {"character.bubble", 0xe0ca},                  // chat_bubble
    {"character.cursor.ibeam", 0xe262},            // text_fields
    {"checkmark", 0xe5ca},                         // check
    {"checkmark.seal", 0xe8e8},                    // verified_user
    {"chevron.down", 0xe5cf},                      // expand_more
    {"chevron.left", 0xe5cb},                      // chevron_left
    {"doc.text", 0xe873},                          // description
    {"flame.fill", 0xef55},                        // local_fire_department
    {"gauge.with.dots.needle.33percent", 0xe9e4},  // speed
    {"gearshape", 0xe8b8},                         // settings
    {"gearshape.fill", 0xe8b8},                    // settings
    {"link", 0xe157},                              // link
    {"magnifyingglass", 0xe8b6},                   // search
    {"mic.fill", 0xe029},                          // mic
    {"microphone", 0xe029},                        // mic
    {"note.text", 0xe26c},                         // notes
    {"pause.fill", 0xe034},                        // pause
    {"person.2.fill", 0xe7ef},                     // group
    {"person.crop.circle", 0xe853},                // account_circle
    {"person.crop.square.on.square.angled", 0xe7fb},  // people
    {"person.fill", 0xe7fd},                       // person
    {"play.fill", 0xe037},                         // play_arrow
    {"record.circle.fill", 0xe061},                // fiber_manual_record
    {"scale.3d", 0xe53b},                          // layers
    {"sparkles", 0xe65f},                          // auto_awesome
    {"square.and.arrow.up", 0xf09b},               // upload
    {"staroflife", 0xe88e},                        // info
    {"text.page", 0xef42},                         // article
    {"video.fill", 0xe04b},                        // videocam
    {"waveform", 0xe1b8},                          // graphic_eq
    {"xmark", 0xe5cd},                             // close
    {"xmark.circle.fill", 0xe5c9},                 // cancel
}};

static_assert(std::is_sorted(symbolGlyphTable.begin(), symbolGlyphTable.end()));

}  // namespace

QString symbolGlyph(std::string_view symbol)
{
    const auto found = std::lower_bound(symbolGlyphTable.begin(), symbolGlyphTable.end(), symbol,
                                        [](const auto& entry, std::string_view name) { return entry.first < name; });
    if (found == symbolGlyphTable.end() || found->first != symbol) {
        return {};
    }
    return QString(QChar(found->second));
}

QString SymbolGlyphs::glyph(const QString& symbol) const
{
    const QByteArray name = symbol.toUtf8();
    return symbolGlyph(std::string_view(name.constData(), static_cast<std::size_t>(name.size())));
}

}  // namespace tandrel
