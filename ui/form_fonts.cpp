#include "ui/form_fonts.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <cstring>
#include <initializer_list>

namespace kt42r::ui {

namespace {

struct StandIns {
    const char* family;
    std::initializer_list<const char*> stand_ins;
    QFont::StyleHint kind;
};

// Palatino shapes for Book Antiqua, whose widths they share; the metric
// clones of Century Schoolbook and Courier New; a Times face for
// Baskerville Old Face, the nearest in width of the common serifs.
const StandIns STAND_INS[] = {
    {"Book Antiqua", {"Palatino Linotype", "P052", "TeX Gyre Pagella", "Palatino"}, QFont::Serif},
    {"Century Schoolbook", {"C059", "TeX Gyre Schola", "New Century Schoolbook"}, QFont::Serif},
    {"Baskerville Old Face",
     {"Baskerville", "Nimbus Roman", "Liberation Serif", "Times New Roman"},
     QFont::Serif},
    {"Courier New", {"Liberation Mono", "Cousine", "Nimbus Mono PS"}, QFont::TypeWriter},
};

// Below this a caption is no longer read at a glance; it is left wider.
constexpr qreal SMALLEST_POINT_SIZE = 7;
constexpr qreal STEP = 0.5;

bool fits(const QFont& font, const QString& text, const QRect& room)
{
    const QFontMetrics m(font);
    return m.horizontalAdvance(text) <= room.width() &&
           m.tightBoundingRect(text).height() <= room.height();
}

}  // namespace

QFont form_font(const char* family)
{
    QStringList families{QString::fromLatin1(family)};
    QFont::StyleHint kind = QFont::Serif;
    for (const StandIns& s : STAND_INS) {
        if (std::strcmp(s.family, family) != 0)
            continue;
        for (const char* f : s.stand_ins)
            families << QString::fromLatin1(f);
        kind = s.kind;
    }
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(kind);
    if (kind == QFont::TypeWriter)
        font.setFixedPitch(true);
    return font;
}

QFont grid_font()
{
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Segoe UI"), QStringLiteral("Arial"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                      QStringLiteral("Nimbus Sans")});
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QRect caption_room(const QPushButton& button)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    if (button.autoDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    if (button.isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    if (button.isFlat())
        option.features |= QStyleOptionButton::Flat;
    return button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
}

QFont shrink_to_fit(QFont font, const std::function<bool(const QFont&)>& fits)
{
    if (fits(font))
        return font;
    // Worked in points, whether the form gave the size in points or pixels.
    qreal size = QFontInfo(font).pointSizeF();
    while (!fits(font) && size - STEP >= SMALLEST_POINT_SIZE) {
        size -= STEP;
        font.setPointSizeF(size);
    }
    return font;
}

void fit_caption(QPushButton& button)
{
    const QRect room = caption_room(button);
    const QString text = button.text();
    if (fits(button.font(), text, room))
        return;
    button.setFont(shrink_to_fit(button.font(), [&](const QFont& f) { return fits(f, text, room); }));
}

}  // namespace kt42r::ui
