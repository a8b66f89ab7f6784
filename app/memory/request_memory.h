#pragma once
// The request editor's memory: the last request sent from it, kept in the
// settings store so that it is there at the next open and after a restart.
// Authorization and Proxy-Authorization rows are never written down.
#include "format/editor_draft.h"

namespace halvorn {

void RememberDraft(const TRequestDraft& draft);
// The remembered draft, or the editor's default when nothing was sent yet.
TRequestDraft RememberedDraftOrDefault();

}  // namespace halvorn
