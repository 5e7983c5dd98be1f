#pragma once

#include "kit/ui/TextAttributes.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>

namespace kit {

/// Text with attributes over ranges of its characters.
struct AttributedString {
    struct Run {
        int start = 0;
        int length = 0;
        TextAttributes attributes;
        bool operator==(const Run&) const = default;
    };

    /// A range that links to an address (its look is in the runs).
    struct Link {
        int start = 0;
        int length = 0;
        QUrl url;
        bool operator==(const Link&) const = default;
    };

    /// A picture shown in place of the character at `position` (U+FFFC in the string), at
    /// its size in points, scaled down to the width the text is laid out in.
    struct Attachment {
        int position = 0;
        QImage image;
        bool operator==(const Attachment&) const = default;
    };

    QString string;
    QList<Run> runs;
    QList<Link> links;
    QList<Attachment> attachments;

    AttributedString() = default;
    explicit AttributedString(QString text, TextAttributes attributes = {});

    bool isEmpty() const { return string.isEmpty(); }
    /// Sets the attributes of a range, replacing what runs held there.
    void setAttributes(const TextAttributes& attributes, int start, int length);
    /// The attributes in effect at character `index`.
    TextAttributes attributesAt(int index) const;

    bool operator==(const AttributedString&) const = default;
};

} // namespace kit
