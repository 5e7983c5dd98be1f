#include "kit/media/MediaModule.h"

#include "kit/core/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <mutex>

namespace kit::MediaModule {

namespace {

struct Loaded {
    QLibrary library;
    QString error;
};

Loaded& load() {
    static Loaded loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        if (!QCoreApplication::instance()) {
            loaded.error = QStringLiteral("there is no application to find it from");
        } else {
            // At a fixed place relative to the program's folder (in an installed tree as in
            // the build folder), so that an installed tree works wherever it is moved.
            loaded.library.setFileName(QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                       QLatin1Char('/') +
                                                       QStringLiteral(KIT_MEDIA_MODULE_PATH)));
            // GStreamer keeps threads and handlers of its own: never unloaded.
            loaded.library.setLoadHints(QLibrary::PreventUnloadHint);
            if (!loaded.library.load())
                loaded.error = loaded.library.errorString();
        }
        if (!loaded.error.isEmpty())
            Log::error(QStringLiteral("The media library did not load: %1").arg(loaded.error));
    });
    return loaded;
}

} // namespace

QFunctionPointer resolve(const char* symbol, QString* error) {
    Loaded& loaded = load();
    QFunctionPointer entry = loaded.library.isLoaded() ? loaded.library.resolve(symbol) : nullptr;
    if (!entry && error)
        *error = loaded.library.isLoaded()
                     ? QStringLiteral("the media library has no %1").arg(QLatin1String(symbol))
                     : loaded.error;
    return entry;
}

} // namespace kit::MediaModule
