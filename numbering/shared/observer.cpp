/*
 * Stores the hooks handed in by a watcher.
 */
#include "numbering/shared/observer.h"

namespace shared {

Observer Watcher = {};
bool Watched = false;

void Watch(const Observer& observer) {
  Watcher = observer;
  // Each hook of Observer must appear here: one left out would leave Watched false when set alone.
  Watched = observer.fileEntered || observer.fileLeft || observer.lineRead || observer.declared ||
            observer.macroDefined || observer.referenced || observer.diagnosed ||
            observer.blockOpened || observer.blockClosed || observer.shortCut;
}

}  // namespace shared
