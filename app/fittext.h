#pragma once
class QWidget;

namespace halvorn {

// Widens labels and check boxes whose text does not fit the designed width
// (fonts differ between desktops). The edge the text is aligned to stays put:
// right-aligned labels grow to the left, centred ones to both sides, the rest
// to the right.
void FitTextToContent(QWidget* form);

}  // namespace halvorn
