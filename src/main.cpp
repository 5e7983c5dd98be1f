#include "App/AppDelegate.h"

#include "kit/ui/StartupTrace.h"

#include <QApplication>

int main(int argc, char** argv) {
    kit::StartupTrace::begin();
    QApplication application(argc, argv);
    kit::StartupTrace::watchFirstFrame();
    AppDelegate delegate;
    return delegate.run(application);
}
