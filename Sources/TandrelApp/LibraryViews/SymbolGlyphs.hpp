#pragma once

#include <QObject>
#include <QString>

#include <string_view>

namespace tandrel {

// The symbol names the views use, drawn as glyphs of the Material Design icon font
// (fonts-material-design-icons-iconfont). A name the table does not know draws nothing.
QString symbolGlyph(std::string_view symbol);

// The table for QML: the font's family and a symbol's glyph. Stateless.
class SymbolGlyphs final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    using QObject::QObject;
    static QString fontFamily() { return QStringLiteral("Material Icons"); }
    Q_INVOKABLE QString glyph(const QString& symbol) const;
};

}  // namespace tandrel
