/*
 * Reads a stored value as an integer, real, text or blob, whatever type it holds. Each conversion
 * switches on type() and uses the accessor of that same type, since std::get throws on a mismatch.
 * Text with no number in it gives 0 rather than an error.
 */
#include "kit/store/SqlValue.h"

#include <cmath>
#include <limits>

namespace kit {

namespace {
/// A real cut to a whole number, held to the 64-bit range (a cast would be undefined outside
/// it); an infinity or not a number is 0.
qint64 truncated(double value) {
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(value))
        return 0;
    // The largest qint64 is 2^63 - 1, which a double cannot hold exactly, so the test is >=
    // against 2^63; -2^63 itself fits.
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value < -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}
} // namespace

qint64 SqlValue::toInteger() const {
    switch (type()) {
    case Type::Null:
        return 0;
    case Type::Integer:
        return integer();
    case Type::Real:
        return truncated(real());
    case Type::Text: {
        bool ok = false;
        // Whole numbers are tried first because a double would round 9007199254740993 to
        // 9007199254740992. "3.7" fails here and is cut to 3 below.
        const qint64 v = text().trimmed().toLongLong(&ok);
        if (ok)
            return v;
        const double d = text().trimmed().toDouble(&ok);
        return ok ? truncated(d) : 0;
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
        // Seventeen significant digits let a finite double be read back unchanged.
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
