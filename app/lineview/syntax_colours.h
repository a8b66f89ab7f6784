#pragma once
// Colours for the formatted body: XML tag names, attribute names and values,
// comments; JSON keys, strings, numbers and literals. Each line is coloured
// on its own, from the text in sight, so a very long document costs nothing
// beyond what is painted.
#include <QColor>
#include <QStringView>
#include <vector>

namespace halvorn {

enum class TSyntax { kNone, kXml, kJson };

struct TColourRun {
  int Start = 0;  // in UTF-16 units of the text
  int Length = 0;
  QColor Colour;
};

// The coloured stretches of one line; text between them keeps the default.
std::vector<TColourRun> ColourRuns(QStringView line, TSyntax syntax);

}  // namespace halvorn
