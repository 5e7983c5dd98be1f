// Loads the media library as the program does (from the place relative to its own folder
// that the build fixed) and looks up the makers of both players. The install test runs a
// copy of it from an installed tree's program folder; it prints the reason when the library
// or a maker is missing.
#include "kit/media/GStreamerAudioEngine.h"
#include "kit/media/MediaModule.h"
#include "kit/media/MovieBackend.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    int status = 0;
    for (const char* symbol :
         {kit::GStreamerAudioEngine::MakerSymbol, kit::MovieBackend::MakerSymbol}) {
        QString error;
        if (!kit::MediaModule::resolve(symbol, &error)) {
            std::fprintf(stderr, "%s: %s\n", symbol, qPrintable(error));
            status = 1;
        }
    }
    if (status == 0)
        std::puts("media library loaded");
    return status;
}
