#include "kit/media/MediaModule.h"

#include "kit/core/Log.h"

#include <QCoreApplication>
#include <QFileInfo>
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
        const QString built = QStringLiteral(KIT_MEDIA_MODULE_PATH);
        QString path = built;
        if (QCoreApplication::instance()) {
            const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                                   QFileInfo(built).fileName();
            if (QFileInfo::exists(beside))
                path = beside;
        }
        // GStreamer keeps threads and handlers of its own: never unloaded.
        loaded.library.setFileName(path);
        loaded.library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!loaded.library.load()) {
            loaded.error = loaded.library.errorString();
            Log::error(QStringLiteral("The media library did not load: %1").arg(loaded.error));
        }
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
