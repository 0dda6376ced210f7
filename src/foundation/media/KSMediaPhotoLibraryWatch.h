#pragma once

// Lets the folder photo library report changes made to its folders from
// outside the program (files copied into an album, albums made or removed):
// the library folder and each album folder get a directory watcher while
// anyone observes the library. Installed once; later calls do nothing.
void KSMediaInstallPhotoLibraryFolderWatch();
