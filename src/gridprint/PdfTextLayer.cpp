#include "gridprint/PdfTextLayer.h"

#include <QFile>
#include <QGlyphRun>
#include <QHash>
#include <QMutex>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <utility>
#include <vector>

namespace grid {

namespace {

// The CJK radical blocks: below the ideographs, so they win the writer's reverse lookup.
constexpr char32_t kRadicalsFirst = 0x2E80;
constexpr char32_t kRadicalsLast = 0x2FDF;

bool IsRadical(char32_t u)
{
    return u >= kRadicalsFirst && u <= kRadicalsLast;
}

// For every radical, the ideograph a font draws with the same glyph, in the fonts that `fonts`
// lay radicals out with. Computed once per set of fonts.
QHash<char32_t, char32_t> RadicalIdeographs(const QList<QFont>& fonts)
{
    static QMutex mutex;
    static QHash<QString, QHash<char32_t, char32_t>> cache;
    QString key;
    for (const QFont& f : fonts)
        key += f.key() + u'|';
    QMutexLocker hold(&mutex);
    if (auto found = cache.constFind(key); found != cache.cend())
        return *found;

    QString radicals;
    for (char32_t u = kRadicalsFirst; u <= kRadicalsLast; ++u)
        radicals += QChar(char16_t(u));
    // The fonts that draw the radicals and the ideographs, fallbacks included.
    QList<QRawFont> raws;
    for (const QFont& font : fonts) {
        QTextLayout layout(radicals + QStringLiteral("小生白黄龙"), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QRawFont raw = run.rawFont();
            bool known = false;
            for (const QRawFont& r : raws)
                known = known || r == raw;
            if (!known && raw.isValid())
                raws << raw;
        }
    }
    QHash<char32_t, char32_t> map;
    for (const QRawFont& raw : raws) {
        // Each glyph's first ideograph, in the unified blocks (extension A, then the main one).
        QHash<quint32, char32_t> ideographOf;
        for (const auto& [first, last] : {std::pair<char32_t, char32_t>{0x4E00, 0x9FFF}, {0x3400, 0x4DBF}}) {
            QList<char16_t> chars;
            for (char32_t u = first; u <= last; ++u)
                chars << char16_t(u);
            QList<quint32> glyphs(chars.size());
            int count = int(chars.size());
            if (!raw.glyphIndexesForChars(reinterpret_cast<const QChar*>(chars.constData()), count,
                                          glyphs.data(), &count))
                continue;
            for (int i = 0; i < count; ++i)
                if (glyphs[i] != 0 && !ideographOf.contains(glyphs[i]))
                    ideographOf.insert(glyphs[i], chars[i]);
        }
        for (char32_t r = kRadicalsFirst; r <= kRadicalsLast; ++r) {
            if (map.contains(r))
                continue;
            const QList<quint32> glyph = raw.glyphIndexesForString(QString(QChar(char16_t(r))));
            if (glyph.size() == 1 && glyph[0] != 0)
                if (auto u = ideographOf.constFind(glyph[0]); u != ideographOf.cend())
                    map.insert(r, *u);
        }
    }
    cache.insert(key, map);
    return map;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Rewrites the four-digit targets in `text[from, to)` (a bfrange or bfchar section) that are
// radicals with a known ideograph; true when something changed.
bool MendTargets(char* text, qsizetype from, qsizetype to, bool ranges, const QHash<char32_t, char32_t>& map)
{
    bool changed = false;
    qsizetype i = from;
    while (i < to) {
        const qsizetype end = std::min<qsizetype>(to, [&] {
            qsizetype e = i;
            while (e < to && text[e] != '\n')
                ++e;
            return e;
        }());
        // The tokens <....> of a line: a bfchar line is source, target; a bfrange line is first,
        // last, then a target or an array of targets.
        int token = 0;
        // A range with one target maps its codes to consecutive characters: mended only when it
        // holds one code, since its radicals' ideographs are seldom consecutive too.
        const bool array = ranges && std::find(text + i, text + end, '[') != text + end;
        qsizetype firstCode = -1;
        for (qsizetype k = i; k < end; ++k) {
            if (text[k] != '<')
                continue;
            qsizetype close = k + 1;
            while (close < end && text[close] != '>')
                ++close;
            bool target = ranges ? token >= 2 : token == 1;
            if (ranges && token == 0)
                firstCode = k;
            if (ranges && token == 2 && !array && firstCode >= 0)
                target = k - firstCode == 14 && std::equal(text + firstCode, text + firstCode + 6, text + firstCode + 7);
            if (target && close - k - 1 == 4) {
                char32_t value = 0;
                bool hex = true;
                for (qsizetype d = k + 1; d < close; ++d) {
                    const int v = HexValue(text[d]);
                    hex = hex && v >= 0;
                    value = value * 16 + char32_t(std::max(v, 0));
                }
                if (hex && IsRadical(value))
                    if (auto u = map.constFind(value); u != map.cend()) {
                        static const char kDigits[] = "0123456789ABCDEF";
                        for (int d = 0; d < 4; ++d)
                            text[k + 1 + d] = kDigits[(*u >> (12 - 4 * d)) & 0xF];
                        changed = true;
                    }
            }
            ++token;
            k = close;
        }
        i = end + 1;
    }
    return changed;
}

}  // namespace

bool MendPdfTextLayer(const QString& pdfPath, const QList<QFont>& fonts)
{
    QFile file(pdfPath);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    char* data = bytes.data();
    std::vector<std::pair<qsizetype, qsizetype>> changed;  // the sections rewritten
    QHash<char32_t, char32_t> map;
    bool mapped = false;
    // Qt writes the ToUnicode maps as plain (uncompressed) streams.
    for (qsizetype at = bytes.indexOf("begincmap"); at >= 0; at = bytes.indexOf("begincmap", at + 1)) {
        const qsizetype end = bytes.indexOf("endcmap", at);
        if (end < 0)
            break;
        for (const bool ranges : {true, false}) {
            const QByteArray begin = ranges ? QByteArrayLiteral("beginbfrange") : QByteArrayLiteral("beginbfchar");
            const QByteArray stop = ranges ? QByteArrayLiteral("endbfrange") : QByteArrayLiteral("endbfchar");
            for (qsizetype s = bytes.indexOf(begin, at); s >= 0 && s < end; s = bytes.indexOf(begin, s + 1)) {
                const qsizetype e = bytes.indexOf(stop, s);
                if (e < 0 || e > end)
                    break;
                if (!mapped) {
                    map = RadicalIdeographs(fonts);
                    mapped = true;
                }
                if (MendTargets(data, s + begin.size(), e, ranges, map))
                    changed.push_back({s, e});
            }
        }
        at = end;
    }
    // Only the bytes that changed go back: a long list's file is large.
    for (const auto& [from, to] : changed)
        if (!file.seek(from) || file.write(data + from, to - from) != to - from)
            return false;
    return file.flush();
}

}  // namespace grid
