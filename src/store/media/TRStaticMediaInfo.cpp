/*
 * Clears all seven members, so one object can be filled again from zero.
 */
#include "store/media/TRStaticMediaInfo.h"

void TRStaticMediaInfo::reset() {
    attachmentImageCount = 0;
    imageCount = 0;
    videoCount = 0;
    firstMediaID = 0;
    firstMediaFileType.reset();
    firstMediaFilePath.reset();
    firstImage.reset();
}
