#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TRBasicViewController;
class TRMainViewController;

namespace platform {
class ViewController;
}

// The steps of opening what other programs hand over, shared by the main
// screen's two files of it.

// The last screen of the navigation holding the main screen.
std::shared_ptr<platform::ViewController> TROpenURLTopScreen(TRMainViewController& main);
// Where new items go: the browser's preferred category when the browser is
// on top (or at the main screen's right), else the working category.
uint64_t TROpenURLTargetCategoryID(TRMainViewController& main,
                                   const std::shared_ptr<platform::ViewController>& top);
// No plain screen on top, or it shows another screen or an alert.
bool TROpenURLScreenIsBusy(const std::shared_ptr<platform::ViewController>& top);
// A file URL, by its document type.
bool TROpenURLFile(TRMainViewController& main, const std::string& url,
                   const std::shared_ptr<TRBasicViewController>& screen, uint64_t categoryID);
// A "trps" link: `specifier` is the text after the scheme and its colon.
bool TROpenURLLink(TRMainViewController& main, const std::string& specifier,
                   const std::optional<std::string>& sourceApplication,
                   const std::shared_ptr<TRBasicViewController>& screen, uint64_t categoryID);
// Files handed over that never reached the inbox (no room, a folder that
// cannot be written): the person who asked reads why in the window, in one
// alert "OpenURL_Import_File_Failed_TT" for them all (the reasons one a
// line). With such an alert up, the reasons of later starts join its
// message (each once) instead of opening another over it: a file manager
// starts the program once per file.
void TROpenURLAlertFilesNotReceived(const std::vector<std::string>& reasons);
