// Pictures of the viewer for reviews: every visible page of a file, saved as PNG files.
// Twnd_pe_Main::SaveScreenshots (declared with the window) takes them; the program asks for them
// with the environment variable VESTREL_SCREENSHOTS=DIR (scripts/screenshots.sh sets it).
#pragma once

#include <QStringList>

namespace vestrel::viewer {

class Twnd_pe_Main;

// When VESTREL_SCREENSHOTS=DIR is set: once the window has shown its file, saves a picture of
// every visible tab into DIR, prints each file's path on standard output and closes the window.
// `arguments` are the program's (the file name gives the pictures' prefix).
void TakeScreenshotsOnRequest(Twnd_pe_Main& window, const QStringList& arguments);

}  // namespace vestrel::viewer
