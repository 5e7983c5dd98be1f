#pragma once

#include <QMetaType>
#include <QString>
#include <QUrl>

/// One customer app that a preview user may open.
struct CustomerApp {
    /// The customer code the app is fetched by.
    QString code;
    QString name;
    QUrl iconURL;
};

Q_DECLARE_METATYPE(CustomerApp)
