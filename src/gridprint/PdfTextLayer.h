#pragma once

#include <QFont>
#include <QList>
#include <QString>

namespace grid {

// Makes the text of a PDF that Qt has written say the characters that were drawn. Qt's PDF
// writer maps every glyph of a font back to the lowest code point that the font maps to it; a
// CJK font that draws 小 and the Kangxi radical ⼩ (U+2F29) with one glyph thus has its 小 read
// as ⼩, and searching or copying the text finds nothing. The ToUnicode maps of the file are
// rewritten in place (the same bytes long) so that such glyphs read as the ideographs the radicals
// stand for in the fonts `fonts` print with (and fall back to). False when the file cannot be
// read or written; a file with nothing to change is left untouched.
bool MendPdfTextLayer(const QString& pdfPath, const QList<QFont>& fonts);

}  // namespace grid
