#pragma once
// The request editor's memory: the last request sent from it, kept in the
// user's settings so that it is there at the next open and after a restart.
// Authorization and Proxy-Authorization rows are never written down.
#include <optional>

#include "app/request_draft.h"

class QSettings;

namespace halvorn {

void RememberDraft(QSettings& settings, const TRequestDraft& draft);
// The remembered draft; none when nothing was sent yet.
std::optional<TRequestDraft> RememberedDraft(QSettings& settings);

// Both on the application's own settings.
void RememberDraft(const TRequestDraft& draft);
TRequestDraft RememberedDraftOrDefault();

}  // namespace halvorn
