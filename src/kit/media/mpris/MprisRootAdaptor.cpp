/*
 * Supplies the player's displayed name from the main bundle, looked up at each read.
 */
#include "kit/media/mpris/MprisRootAdaptor.h"

#include "kit/core/Bundle.h"

namespace kit {

MprisRootAdaptor::MprisRootAdaptor(QObject* parent) : QDBusAbstractAdaptor(parent) {}

QString MprisRootAdaptor::identity() const {
    return Bundle::main().infoValue(QStringLiteral("CFBundleDisplayName"));
}

} // namespace kit
