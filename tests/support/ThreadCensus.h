#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>

/// The threads of this process as the kernel lists them (/proc/self/task): their ids and
/// names. Tests compare two censuses to see which threads a piece of work left behind.
struct ThreadCensus {
    QStringList ids;
    QStringList names; ///< in the order of `ids`

    static ThreadCensus take() {
        ThreadCensus census;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
            if (!comm.open(QIODevice::ReadOnly))
                continue; // ended meanwhile
            census.ids << id;
            census.names << QString::fromUtf8(comm.readAll()).trimmed();
        }
        return census;
    }

    /// "name (id)" of every thread here that `before` did not have.
    QStringList newSince(const ThreadCensus& before) const {
        QStringList added;
        for (qsizetype i = 0; i < ids.size(); ++i)
            if (!before.ids.contains(ids[i]))
                added << QStringLiteral("%1 (%2)").arg(names[i], ids[i]);
        return added;
    }
};
