#include "App/AppDelegate.h"

#include "kit/core/Log.h"
#include "kit/ui/StartupTrace.h"

#include <QApplication>

int main(int argc, char** argv) {
    kit::StartupTrace::begin();
    // Debug lines only where the logging rules (QT_LOGGING_RULES) turn them on.
    kit::Log::setMaximumLevel(kit::Log::Level::Information);
    QApplication application(argc, argv);
    kit::StartupTrace::watchFirstFrame();
    AppDelegate delegate;
    return delegate.run(application);
}
