#pragma once

// Gives the store's update of version-1 data the readers it cannot link
// (directions answers, KML files, offline maps). Called once at launch,
// before the store is built; again calls only install the same readers.
void TRInstallVersion1UpdateReaders();
