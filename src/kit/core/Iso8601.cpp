#include "kit/core/Iso8601.h"

#include <QRegularExpression>

#include <cstdlib>

namespace kit {

Iso8601::Iso8601() : m_zone(QTimeZone::systemTimeZone()) {}

Iso8601::Iso8601(const QTimeZone& zone) : m_zone(zone) {}

std::optional<QDateTime> Iso8601::parse(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:[.,](\d+))?(?:(Z)|([+-])(\d{2})(?::?(\d{2}))?)$)"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return m.capturedView(group).toInt(); };

    const QDate date(number(1), number(2), number(3));
    // 24:00:00 and leap seconds are not accepted.
    const QTime time(number(4), number(5), number(6));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    int milliseconds = 0;
    if (m.hasCaptured(7)) {
        const QString fraction = (m.captured(7) + QStringLiteral("00")).left(3);
        milliseconds = fraction.toInt();
    }

    int offsetSeconds = 0;
    if (!m.hasCaptured(8)) {
        const int hours = number(10);
        const int minutes = m.hasCaptured(11) ? number(11) : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds =
            (hours * 3600 + minutes * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }

    QDateTime result(date, time, Qt::UTC);
    result = result.addMSecs(milliseconds).addSecs(-offsetSeconds);
    return result;
}

QString Iso8601::formatUtc(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

QString Iso8601::format(const QDateTime& date, const QTimeZone& zone) {
    const QDateTime local = date.toTimeZone(zone);
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const int offset = local.offsetFromUtc();
    if (offset == 0)
        return text + QLatin1Char('Z');
    // Sign, hours and minutes separately, so that -03:30 writes "-0330" rather than "-03-30".
    const int magnitude = std::abs(offset);
    text += offset < 0 ? QLatin1Char('-') : QLatin1Char('+');
    text += QStringLiteral("%1%2")
                .arg(magnitude / 3600, 2, 10, QLatin1Char('0'))
                .arg((magnitude % 3600) / 60, 2, 10, QLatin1Char('0'));
    return text;
}

QString Iso8601::formatLocal(const QDateTime& date) {
    return format(date, QTimeZone::systemTimeZone());
}

} // namespace kit
