#pragma once

// Makes the document picker the file source of media picking (the source
// sheet's "File" row): the picked file's path goes back to the picking, a
// left picker answers nil. Called once at start-up.
void TRDocumentPickerBindMediaPicking();
