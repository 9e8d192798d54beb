#include "grid/CGridCellBase.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QPolygon>
#include <QRawFont>
#include <QStyle>
#include <QTextLayout>
#include <QVarLengthArray>
#include <QtMath>
#include <optional>

#include "grid/CGridCtrl.h"
#include "grid/CGridDefaultCell.h"
#include "gridprint/GridColors.h"

using namespace grid;

void CGridCellBase::SetCoords(int, int) {}

CGridDefaultCell* CGridCellBase::GetDefaultCell() const
{
    CGridCtrl* grid = GetGrid();
    return grid ? grid->DefaultCellOf(*this) : nullptr;
}

void CGridCellBase::CopyFrom(const CGridCellBase& other)
{
    SetGrid(other.GetGrid());
    SetText(other.GetText());
    SetImage(other.GetImage());
    SetData(other.GetData());
    SetState(other.GetState());
    SetFormat(other.GetFormat());
    SetTextClr(other.GetTextClr());
    SetBackClr(other.GetBackClr());
    SetFont(other.IsDefaultFont() ? nullptr : other.GetFont());
    SetMargin(other.GetMargin());
}

bool CGridCellBase::OnSetCursor()
{
    if (CGridCtrl* grid = GetGrid())
        grid->viewport()->setCursor(Qt::ArrowCursor);
    return true;
}

QSize CGridCellBase::GetTextExtent(const QString& text) const
{
    const QFontMetrics metrics(GetFontObject());
    const uint32_t format = GetFormat();
    QSize size;
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
        int widest = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        const QRect bounds = metrics.boundingRect(QRect(0, 0, widest + 1, 1 << 20),
                                                  Qt::TextWordWrap, text);
        size = QSize(widest, bounds.height());
    } else {
        size = QSize(metrics.horizontalAdvance(text), metrics.height());
    }
    const int margin = int(GetMargin());
    return size + QSize(2 * margin, 2 * margin);
}

QSize CGridCellBase::GetCellExtent() const
{
    QSize size = GetTextExtent(GetText());
    size += QSize(1, 1);
    if (IsFixed())
        size += QSize(1, 1);
    return size;
}

QRect CGridCellBase::GetTextRect(QRect cellRect) const
{
    const int margin = int(GetMargin());
    return cellRect.adjusted(margin, margin, -margin, -margin);
}

bool CGridCellBase::Edit(int, int, QRect, QPoint, uint32_t, const QString&)
{
    return false;
}

namespace {

Qt::Alignment AlignmentOf(uint32_t format)
{
    Qt::Alignment align = Qt::AlignLeft;
    if (format & DT_CENTER)
        align = Qt::AlignHCenter;
    else if (format & DT_RIGHT)
        align = Qt::AlignRight;
    if (format & DT_VCENTER)
        align |= Qt::AlignVCenter;
    else
        align |= Qt::AlignTop;
    return align;
}

// Texts laid out once and remembered as glyphs: a repaint draws the same visible texts again and
// again, and laying a text out costs more than drawing it. The memory is dropped when it grows
// beyond a few screens or the font changes; it lives as long as the program, so that no font
// outlives the application at exit.
struct LaidOutText {
    QList<QGlyphRun> runs;
    int width = 0;
    qreal ascent = 0;  // of the laid-out line, whose baseline the glyphs sit on
};

// How one character is drawn in a font: the font (the font itself or one of its fallbacks) that
// has its glyph, the glyph, how far it advances and how far the glyph sits off the baseline.
struct CharGlyph {
    QRawFont font;
    quint32 glyph = 0;
    qreal advance = 0;
    qreal rise = 0;
    bool drawn = false;  // false: nothing to draw (a space)
};

struct TextCache {
    QFont font;
    QHash<QString, LaidOutText> texts;
    QHash<char16_t, CharGlyph> chars;
    // The fonts Qt prefers for Latin and for Chinese text in `font`, once asked for.
    std::optional<QRawFont> latin;
    std::optional<QRawFont> han;
};

LaidOutText LayOut(const QFont& font, const QString& text)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e6);
    layout.endLayout();
    LaidOutText laidOut;
    laidOut.runs = layout.glyphRuns();
    if (line.isValid()) {
        laidOut.width = qCeil(line.naturalTextWidth());
        laidOut.ascent = line.ascent();
    }
    return laidOut;
}

// Characters that stand on their own in a line: no shaping joins, reorders or combines them with
// their neighbours (Latin letters and digits, CJK ideographs and punctuation, full-width forms).
bool StandsAlone(char16_t ch)
{
    return (ch >= 0x20 && ch < 0x7F) || (ch >= 0xA0 && ch < 0x300 && ch != 0xAD) || (ch >= 0x3000 && ch < 0x3040) ||
           (ch >= 0x3400 && ch < 0xA000) || (ch >= 0xFF01 && ch < 0xFF61);
}

// The glyph of one character from the font Qt prefers for its writing system, when that font
// has it; otherwise as a layout of the character alone finds it among the fallbacks.
const CharGlyph& GlyphOf(TextCache& cache, char16_t ch)
{
    auto it = cache.chars.find(ch);
    if (it != cache.chars.end())
        return *it;
    const QChar qch(ch);
    const bool latin = ch < 0x3000;
    std::optional<QRawFont>& preferred = latin ? cache.latin : cache.han;
    if (!preferred)
        preferred = QRawFont::fromFont(cache.font, latin ? QFontDatabase::Latin : QFontDatabase::SimplifiedChinese);
    const QRawFont& raw = *preferred;
    CharGlyph glyph;
    if (raw.isValid() && raw.supportsCharacter(qch)) {
        const QList<quint32> glyphs = raw.glyphIndexesForString(QString(qch));
        const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
        if (glyphs.size() == 1 && glyphs.front() != 0 && advances.size() == 1) {
            glyph.font = raw;
            glyph.glyph = glyphs.front();
            glyph.advance = advances.front().x();
            glyph.drawn = !qch.isSpace();
            return *cache.chars.insert(ch, glyph);
        }
    }
    const LaidOutText alone = LayOut(cache.font, QString(qch));
    if (alone.runs.size() == 1 && alone.runs.front().glyphIndexes().size() == 1) {
        const QGlyphRun& run = alone.runs.front();
        glyph.font = run.rawFont();
        glyph.glyph = run.glyphIndexes().front();
        glyph.rise = run.positions().front().y() - alone.ascent;
        glyph.drawn = true;
        const QList<QPointF> advances = glyph.font.advancesForGlyphIndexes(run.glyphIndexes());
        glyph.advance = advances.isEmpty() ? 0 : advances.front().x();
    } else {
        glyph.advance = QFontMetricsF(cache.font).horizontalAdvance(qch);
    }
    return *cache.chars.insert(ch, glyph);
}

// A text made only of characters that stand alone is put together from their glyphs, each found
// once: no shaping per text, which is what a first paint of a screenful of new texts spent its
// time on. Kerning and ligatures are left out; in names, numbers and codes they hardly show.
std::optional<LaidOutText> FromCharacters(TextCache& cache, const QString& text)
{
    for (const QChar ch : text)
        if (!StandsAlone(ch.unicode()))
            return std::nullopt;
    // One run per font (a text mixes Latin and Chinese): positions need not follow each other
    // within a run, and every run drawn costs a call of its own.
    struct Run {
        QRawFont font;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    QVarLengthArray<Run, 2> runs;
    qreal x = 0;
    qreal inked = 0;  // the width up to the last character that is not a space, as a layout counts
    for (const QChar ch : text) {
        const CharGlyph& glyph = GlyphOf(cache, ch.unicode());
        if (glyph.drawn) {
            Run* run =
                std::find_if(runs.begin(), runs.end(), [&](const Run& r) { return r.font == glyph.font; });
            if (run == runs.end()) {
                runs.append(Run{glyph.font, {}, {}});
                run = &runs.back();
                run->glyphs.reserve(text.size());
                run->positions.reserve(text.size());
            }
            run->glyphs.append(glyph.glyph);
            run->positions.append(QPointF(x, glyph.rise));
        }
        x += glyph.advance;
        if (!ch.isSpace())
            inked = x;
    }
    LaidOutText laidOut;
    for (const Run& run : runs) {
        QGlyphRun glyphRun;
        glyphRun.setRawFont(run.font);
        glyphRun.setGlyphIndexes(run.glyphs);
        glyphRun.setPositions(run.positions);
        laidOut.runs.append(glyphRun);
    }
    laidOut.width = qCeil(inked);
    return laidOut;
}

const LaidOutText& LaidOut(const QFont& font, const QString& text)
{
    static auto* cache = new TextCache;
    if (font != cache->font || cache->texts.size() > 8192) {
        cache->texts.clear();
        if (font != cache->font) {
            cache->chars.clear();
            cache->latin.reset();
            cache->han.reset();
        }
        cache->font = font;
    }
    auto it = cache->texts.find(text);
    if (it == cache->texts.end()) {
        std::optional<LaidOutText> simple = FromCharacters(*cache, text);
        it = cache->texts.insert(text, simple ? std::move(*simple) : LayOut(font, text));
    }
    return *it;
}

// A raised header edge: light top-left, dark bottom-right. One-pixel rectangles fill the same
// pixels as one-pixel lines at a fraction of the cost.
void DrawRaisedEdge(QPainter& painter, const QRect& r, const QColor& light, const QColor& dark)
{
    painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), light);
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), light);
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), dark);
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), dark);
}

}  // namespace

bool CGridCellBase::Draw(QPainter& painter, int row, int col, QRect rect, bool erase)
{
    CGridCtrl* grid = GetGrid();
    CGridDefaultCell* def = GetDefaultCell();
    if (!grid || rect.isEmpty() || !def)
        return false;

    GridColor text = GetTextClr() == COLOR_DEFAULT ? def->GetTextClr() : GetTextClr();
    GridColor back = def->GetBackClr();
    if (GetBackClr() != COLOR_DEFAULT) {
        back = GetBackClr();
        erase = true;
    }
    const bool noLines = grid->GridLines() == LINES_NONE;
    // `rect` covers the cell's pixels including the grid line on its right and bottom.
    QRect r = rect;
    const uint32_t state = GetState();
    if (state & (CELL_FOCUSED | CELL_DROPHILITED)) {
        if (state & CELL_SELECTED) {
            back = grid->SystemColor(QPalette::Highlight);
            text = grid->SystemColor(QPalette::HighlightedText);
            erase = true;
        }
        if (erase)
            painter.fillRect(r, ToQColor(back));
        if (!noLines)
            r.adjust(0, 0, -1, -1);
        if (grid->FrameFocusCell()) {
            painter.setPen(ToQColor(text));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(r.adjusted(0, 0, -1, -1));
        }
        if (noLines)
            r.adjust(0, 0, -1, -1);
    } else if (state & CELL_SELECTED) {
        painter.fillRect(r, ToQColor(grid->SystemColor(QPalette::Highlight)));
        text = grid->SystemColor(QPalette::HighlightedText);
        if (!noLines)
            r.adjust(0, 0, -1, -1);
    } else {
        if (erase)
            painter.fillRect(r, ToQColor(back));
        if (!noLines)
            r.adjust(0, 0, -1, -1);
    }

    if ((state & CELL_FIXED) && !noLines) {
        const CellPos focus = grid->FocusCell();
        const QColor light = ToQColor(grid->SystemColor(QPalette::Light));
        const QColor dark = ToQColor(grid->SystemColor(QPalette::Shadow));
        const bool onFocusLine = grid->TrackFocusCell() && focus.IsValid() &&
                                 (focus.row == row || focus.col == col);
        // The header of the focus cell's row and column looks pressed.
        if (onFocusLine)
            DrawRaisedEdge(painter, r, dark, light);
        else
            DrawRaisedEdge(painter, r, light, dark);
        r.adjust(1, 1, -1, -1);
    }

    painter.setPen(ToQColor(text));
    const QFont font = GetFontObject();
    if (painter.font() != font)
        painter.setFont(font);
    const int margin = int(GetMargin());
    r.adjust(margin, margin, -margin, -margin);

    if (row == 0 && col == grid->SortColumn()) {
        const QFontMetrics metrics(font);
        int size = std::min(metrics.height() - 4, r.height() - 4);
        if (size > 0 && size + r.left() < r.right()) {
            const int y = r.bottom() - 1 - size;
            const int x = r.right() - size;
            QPolygon tri;
            if (grid->SortAscending())
                tri << QPoint(x + size / 2, y) << QPoint(x + size, y + size) << QPoint(x, y + size);
            else
                tri << QPoint(x, y) << QPoint(x + size, y) << QPoint(x + size / 2, y + size);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(ToQColor(grid->SystemColor(QPalette::Light)));
            painter.drawPolygon(tri.translated(1, 1));
            painter.setPen(ToQColor(grid->SystemColor(QPalette::Dark)));
            painter.drawPolygon(tri);
            painter.setPen(ToQColor(text));
            r.setRight(r.right() - size);
        }
    }
    DrawContent(painter, row, col, r);
    return true;
}

void CGridCellBase::DrawContent(QPainter& painter, int, int, QRect rect)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    const uint32_t format = GetFormat();
    QString text = GetText();
    if (text.isEmpty())
        return;
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
        // No mnemonic flag: an "&" in a cell is shown as it is.
        painter.drawText(rect, int(AlignmentOf(format)) | Qt::TextWordWrap, text);
        return;
    }
    // One line: laid out once (see LaidOut) and placed by hand on the font's baseline, which
    // costs far less than the general text formatter.
    const QFont font = painter.font();
    const QFontMetrics metrics = painter.fontMetrics();
    const LaidOutText* laidOut = &LaidOut(font, text);
    if (laidOut->width > rect.width() && (format & DT_END_ELLIPSIS)) {
        text = metrics.elidedText(text, Qt::ElideRight, rect.width());
        laidOut = &LaidOut(font, text);
    }
    const int width = laidOut->width;
    int x = rect.left();
    if (format & DT_CENTER)
        x = rect.left() + (rect.width() - width) / 2;
    else if (format & DT_RIGHT)
        x = rect.right() + 1 - width;
    const int baseline = (format & DT_VCENTER) ? rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent()
                                               : rect.top() + metrics.ascent();
    const QPointF origin(x, baseline - laidOut->ascent);
    const bool clip = width > rect.width();
    if (clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    for (const QGlyphRun& run : laidOut->runs)
        painter.drawGlyphRun(origin, run);
    if (clip)
        painter.restore();
}
