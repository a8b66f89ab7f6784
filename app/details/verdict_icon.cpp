/*
 * Maps a verdict's level to one of the style's standard icons, so the icons follow the style
 * passed in, which must not be null.
 */
#include "app/details/verdict_icon.h"

#include <QStyle>

namespace halvorn {

QIcon VerdictIcon(const QStyle* style, TVerdictLevel level) {
  switch (level) {
    case TVerdictLevel::Ok:
      return style->standardIcon(QStyle::SP_DialogApplyButton);
    case TVerdictLevel::Warning:
      return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case TVerdictLevel::Failure:
      return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case TVerdictLevel::NotApplicable:
      return style->standardIcon(QStyle::SP_MessageBoxInformation);
  }
  // Reached only by a value outside the four levels.
  return {};
}

}  // namespace halvorn
