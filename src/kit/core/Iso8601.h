#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace kit {

/// ISO-8601 date-and-time texts.
///
/// Reading accepts a calendar date and a time of day, "T" between them, an optional fraction
/// of a second ("." or ","; kept to the millisecond, further digits dropped) and a zone
/// designator: "Z", "+HH", "+HHMM" or "+HH:MM" (or "-"). Text without a time of day or
/// without a zone designator is not read: its instant would depend on the reader's zone.
///
/// Writing gives "yyyy-MM-ddTHH:mm:ss" in the formatter's zone followed by "Z" when the zone's
/// offset at that instant is zero, otherwise by the signed offset "+HHMM" / "-HHMM" (a zone
/// at -03:30 writes "-0330"). The fraction of a second is not written.
class Iso8601 {
public:
    /// A formatter that writes in the device's time zone.
    Iso8601();
    /// A formatter that writes in `zone`.
    explicit Iso8601(const QTimeZone& zone);

    QTimeZone timeZone() const { return m_zone; }

    /// The instant the text names (a UTC date-time), or nothing when the text is not read.
    std::optional<QDateTime> dateFromString(const QString& text) const { return parse(text); }
    /// The instant written in this formatter's zone.
    QString stringFromDate(const QDateTime& date) const { return format(date, m_zone); }

    static std::optional<QDateTime> parse(const QString& text);
    /// "yyyy-MM-ddTHH:mm:ssZ" in UTC, the form dates are stored in.
    static QString formatUtc(const QDateTime& date);
    static QString format(const QDateTime& date, const QTimeZone& zone);
    /// In the device's time zone.
    static QString formatLocal(const QDateTime& date);

private:
    QTimeZone m_zone;
};

} // namespace kit
