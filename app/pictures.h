#pragma once

namespace halvorn {

// Registers the pictures compiled into the program; safe to call repeatedly.
// Needed because the forms live in a static library, whose resource
// initialiser the linker would otherwise drop.
void LoadPictures();

}  // namespace halvorn
