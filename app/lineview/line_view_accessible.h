#pragma once
// What screen readers see of a line view: its text, cursor and selection.
class QObject;

namespace halvorn {

class TLineView;

// Registers the accessibility interface for line views (once per process).
void InstallLineViewAccessibility();
// Tell assistive technology that the text or the selection changed.
void ResetLineViewAccessibility(TLineView* view);
void NotifyLineViewSelection(TLineView* view);

}  // namespace halvorn
