#pragma once

#include <QByteArray>
#include <QTemporaryDir>

/// A desktop of the test's own while it lives: the XDG configuration and data folders point
/// at empty temporary folders, so no mail program is known until `installMailProgram`. The
/// variables come back as they were when it goes.
class PrivateDesktop {
public:
    PrivateDesktop();
    ~PrivateDesktop();
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    /// Registers an application for mail links, as the desktop's own settings would.
    void installMailProgram();

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[4];
};
