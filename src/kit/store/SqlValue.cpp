#include "kit/store/SqlValue.h"

#include <cmath>

namespace kit {

qint64 SqlValue::toInteger() const {
    switch (type()) {
    case Type::Null:
        return 0;
    case Type::Integer:
        return integer();
    case Type::Real:
        return std::isfinite(real()) ? static_cast<qint64>(real()) : 0;
    case Type::Text: {
        bool ok = false;
        const qint64 v = text().trimmed().toLongLong(&ok);
        if (ok)
            return v;
        const double d = text().trimmed().toDouble(&ok);
        return ok && std::isfinite(d) ? static_cast<qint64>(d) : 0;
    }
    case Type::Blob:
        return blob().trimmed().toLongLong();
    }
    return 0;
}

double SqlValue::toReal() const {
    switch (type()) {
    case Type::Null:
        return 0;
    case Type::Integer:
        return static_cast<double>(integer());
    case Type::Real:
        return real();
    case Type::Text:
        return text().trimmed().toDouble();
    case Type::Blob:
        return blob().trimmed().toDouble();
    }
    return 0;
}

QString SqlValue::toText() const {
    switch (type()) {
    case Type::Null:
        return {};
    case Type::Integer:
        return QString::number(integer());
    case Type::Real:
        return QString::number(real(), 'g', 17);
    case Type::Text:
        return text();
    case Type::Blob:
        return QString::fromUtf8(blob());
    }
    return {};
}

QByteArray SqlValue::toBlob() const {
    switch (type()) {
    case Type::Null:
        return {};
    case Type::Blob:
        return blob();
    case Type::Text:
        return text().toUtf8();
    default:
        return toText().toUtf8();
    }
}

} // namespace kit
