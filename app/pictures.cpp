#include "app/pictures.h"

#include <QtGlobal>

// Outside the namespace: the macro declares a global function.
static void RegisterHalvornPictures() { Q_INIT_RESOURCE(halvorn); }

namespace halvorn {

void LoadPictures() {
  static const bool loaded = (RegisterHalvornPictures(), true);
  (void)loaded;
}

}  // namespace halvorn
