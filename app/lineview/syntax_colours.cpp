/*
 * Splits one line of XML or JSON into coloured stretches, scanning from left to right. ColourRuns
 * picks the scanner for the syntax, and both scanners collect their results through Add. Nothing
 * is carried from one line to the next, and neither scanner validates: characters it does not
 * recognise are passed over and keep the default colour.
 */
#include "app/lineview/syntax_colours.h"

#include <algorithm>

namespace halvorn {

namespace {

// Mid tones that read on light and dark backgrounds alike.
const QColor kTag(0x2a, 0x6f, 0xc9);
const QColor kAttribute(0xb0, 0x5a, 0x1a);
const QColor kValue(0x2e, 0x8b, 0x3a);
const QColor kComment(0x8a, 0x8a, 0x8a);
const QColor kKey(0x8e, 0x44, 0xad);
const QColor kNumber(0x2a, 0x6f, 0xc9);
const QColor kLiteral(0xc0, 0x39, 0x2b);

bool IsNameChar(QChar c) {
  return c.isLetterOrNumber() || c == QLatin1Char(':') || c == QLatin1Char('-') || c == QLatin1Char('_') ||
         c == QLatin1Char('.');
}

void Add(std::vector<TColourRun>& runs, qsizetype from, qsizetype to, const QColor& colour) {
  // Empty stretches are dropped here, so callers need not test for them.
  if (to > from) runs.push_back({static_cast<int>(from), static_cast<int>(to - from), colour});
}

std::vector<TColourRun> XmlRuns(QStringView s) {
  std::vector<TColourRun> runs;
  const qsizetype n = s.size();
  qsizetype i = 0;
  while (i < n) {
    if (s[i] != QLatin1Char('<')) {
      ++i;
      continue;
    }
    if (s.mid(i).startsWith(QLatin1String("<!--"))) {
      // The search starts behind the opening "<!--" so that its own dashes cannot serve as part of
      // the "-->". Without an end the comment takes the rest of the line.
      const qsizetype end = s.indexOf(QLatin1String("-->"), i + 4);
      const qsizetype stop = end < 0 ? n : end + 3;
      Add(runs, i, stop, kComment);
      i = stop;
      continue;
    }
    if (s.mid(i).startsWith(QLatin1String("<![CDATA["))) {
      const qsizetype end = s.indexOf(QLatin1String("]]>"), i);
      const qsizetype stop = end < 0 ? n : end + 3;
      // Only the nine characters of the opener and the closing "]]>" are coloured. Jumping to stop
      // keeps a '<' in the content from being read as a tag.
      Add(runs, i, i + 9, kComment);
      if (end >= 0) Add(runs, end, stop, kComment);
      i = stop;
      continue;
    }
    // A tag: its name, then attribute names and quoted values.
    qsizetype j = i + 1;
    while (j < n && (s[j] == QLatin1Char('/') || s[j] == QLatin1Char('?') || s[j] == QLatin1Char('!'))) ++j;
    while (j < n && IsNameChar(s[j])) ++j;
    Add(runs, i, j, kTag);
    while (j < n && s[j] != QLatin1Char('>')) {
      if (s[j] == QLatin1Char('"') || s[j] == QLatin1Char('\'')) {
        const QChar quote = s[j];
        qsizetype k = j + 1;
        while (k < n && s[k] != quote) ++k;
        // Only the quote that opened the value closes it, so the other kind may occur inside. If
        // it is missing, k is n and min keeps the run within the line.
        Add(runs, j, std::min(n, k + 1), kValue);
        j = k + 1;
      } else if (IsNameChar(s[j])) {
        const qsizetype start = j;
        while (j < n && IsNameChar(s[j])) ++j;
        Add(runs, start, j, kAttribute);
      } else {
        ++j;
      }
    }
    // A slash right before '>' is coloured with it: "<br/>" gives the runs [0, 3) for "<br" and
    // [3, 5) for "/>".
    if (j < n) Add(runs, j - (j > 0 && s[j - 1] == QLatin1Char('/') ? 1 : 0), j + 1, kTag);
    i = j + 1;
  }
  return runs;
}

std::vector<TColourRun> JsonRuns(QStringView s) {
  std::vector<TColourRun> runs;
  const qsizetype n = s.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = s[i];
    if (c == QLatin1Char('"')) {
      qsizetype k = i + 1;
      while (k < n && s[k] != QLatin1Char('"')) k += s[k] == QLatin1Char('\\') ? 2 : 1;
      // A backslash skips two characters, so \" does not end the string. If the backslash is the
      // last character, k passes n, hence the min.
      const qsizetype stop = std::min(n, k + 1);
      qsizetype after = stop;
      while (after < n && s[after].isSpace()) ++after;
      // A string is a key when the next character after any blanks is a colon, so a key whose
      // colon is not on this line gets the value colour.
      Add(runs, i, stop, after < n && s[after] == QLatin1Char(':') ? kKey : kValue);
      i = stop;
    } else if (c.isDigit() || c == QLatin1Char('-')) {
      qsizetype k = i + 1;
      // Takes any mix of these characters, so "-1.5e+3" is one run, and so is a malformed number.
      while (k < n && (s[k].isDigit() || s[k] == QLatin1Char('.') || s[k] == QLatin1Char('e') ||
                       s[k] == QLatin1Char('E') || s[k] == QLatin1Char('+') || s[k] == QLatin1Char('-')))
        ++k;
      Add(runs, i, k, kNumber);
      i = k;
    } else if (c.isLetter()) {
      // Any run of letters outside a string is coloured as a literal, not just true, false and
      // null.
      qsizetype k = i;
      while (k < n && s[k].isLetter()) ++k;
      Add(runs, i, k, kLiteral);
      i = k;
    } else {
      ++i;
    }
  }
  return runs;
}

}  // namespace

std::vector<TColourRun> ColourRuns(QStringView line, TSyntax syntax) {
  switch (syntax) {
    case TSyntax::kXml:
      return XmlRuns(line);
    case TSyntax::kJson:
      return JsonRuns(line);
    case TSyntax::kNone:
      break;
  }
  return {};
}

}  // namespace halvorn
