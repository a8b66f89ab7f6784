/*
 * Hands the request editor's draft to the shared settings store and back, keeping no copy of its
 * own.
 */
#include "app/memory/request_memory.h"

#include "app/memory/settings_store.h"

namespace halvorn {

void RememberDraft(const TRequestDraft& draft) { TSettingsStore::Shared().SetRequestDraft(draft); }

TRequestDraft RememberedDraftOrDefault() { return TSettingsStore::Shared().RequestDraft().value_or(TRequestDraft{}); }

}  // namespace halvorn
