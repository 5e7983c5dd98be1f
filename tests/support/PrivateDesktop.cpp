/*
 * Points the four XDG variables at numbered subfolders of one temporary folder and puts the old
 * values back on destruction; one index links a variable, its saved value and its subfolder.
 */
#include "support/PrivateDesktop.h"

#include <QDir>
#include <QFile>

namespace {
const char* const XdgVariables[4] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME",
                                     "XDG_DATA_DIRS"};
} // namespace

PrivateDesktop::PrivateDesktop() {
    for (int i = 0; i < 4; ++i) {
        m_saved[i] = qgetenv(XdgVariables[i]);
        const QString path = QDir(m_dir.path()).filePath(QString::number(i));
        QDir().mkpath(path);
        qputenv(XdgVariables[i], path.toUtf8());
    }
}

PrivateDesktop::~PrivateDesktop() {
    for (int i = 0; i < 4; ++i) {
        // A null value means the variable was unset, while an empty one was set to nothing.
        if (m_saved[i].isNull())
            qunsetenv(XdgVariables[i]);
        else
            qputenv(XdgVariables[i], m_saved[i]);
    }
}

void PrivateDesktop::installMailProgram() {
    QFile list(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("mimeapps.list"));
    if (list.open(QIODevice::WriteOnly))
        list.write("[Default Applications]\nx-scheme-handler/mailto=test-mail.desktop\n");
}
