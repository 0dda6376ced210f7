#pragma once

// Makes media picking the markup editor's source of fill images: the album
// list in its pick-one-image mode and, through the file source's maker, the
// document picker on image files. Called once at start-up, after the
// document picker has bound itself to media picking.
void TRMediaPickingBindMarkUpEditor();
