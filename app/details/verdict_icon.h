#pragma once
// The icon a verdict shows with in the windows that list verdicts
// (Discover, Check Server).
#include <QIcon>

#include "discovery/discovery.h"

class QStyle;

namespace halvorn {

QIcon VerdictIcon(const QStyle* style, TVerdictLevel level);

}  // namespace halvorn
