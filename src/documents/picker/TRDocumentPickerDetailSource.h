#pragma once

// Binds the album picker and the document picker to the detail screen's
// custom-property rows (at start-up).
void TRDocumentPickerBindDetailScreen();
