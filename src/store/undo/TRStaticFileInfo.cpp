/*
 * Puts the statistics back to their freshly constructed state.
 */
#include "store/undo/TRStaticFileInfo.h"

void TRStaticFileInfo::reset() {
    fileCount_ = 0;
    firstFileID_ = 0;
    firstFileName_.reset();
}
