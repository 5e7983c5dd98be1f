#include "App/AppDelegate.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    AppDelegate delegate;
    return delegate.run(application);
}
