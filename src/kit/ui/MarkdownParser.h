#pragma once

#include "kit/ui/AttributedString.h"

#include <QColor>
#include <QFont>
#include <QImage>

#include <optional>

namespace kit {

/// Turns short Markdown texts (row titles, exercise values) into styled text for one text
/// role: a paragraph font, an emphasis font and a strong font, and one colour. Qt's own
/// Markdown reader (CommonMark, where underscores mark emphasis as asterisks do) reads the
/// text; the result has exactly the paragraph font and the colour over the whole text,
/// then:
/// - strong text takes the strong font, emphasised text the emphasis font (emphasis wins
///   where both apply); a missing emphasis or strong font means the paragraph font;
/// - a link keeps its text, is underlined, takes the link blue and carries its address
///   (`AttributedString::links`);
/// - a heading of level 1 to 6 takes the bold system font of 23, 21, 19, 17, 15 or 13 points;
/// - a list item starts with "•" and a tab;
/// - an image becomes the bundle image of that name (`bundleImageNamed`), or its
///   alternative text when there is none; nothing else is ever read or fetched for it;
/// - paragraphs and lines are separated by a line break, with no trailing one.
/// Markup is removed; the colour stays everywhere but on links. HTML inside the text loads
/// nothing either. A parser is a plain value: make one per role and use it on any thread.
class MarkdownParser {
public:
    MarkdownParser(QFont paragraphFont, std::optional<QFont> emphasisFont,
                   std::optional<QFont> strongFont, QColor color);

    /// The three fonts at `points`, a whole number of points (the fonts' own sizes are
    /// replaced).
    static MarkdownParser withSize(QFont paragraphFont, std::optional<QFont> emphasisFont,
                                   std::optional<QFont> strongFont, QColor color, int points);

    QFont paragraphFont() const { return m_paragraph; }
    QFont emphasisFont() const { return m_emphasis; }
    QFont strongFont() const { return m_strong; }

    /// The Markdown text as styled text.
    AttributedString attributedString(const QString& markdown) const;
    /// The text as it is, in the paragraph font and the colour: for texts that are not
    /// Markdown (a member's name or address must show its asterisks and underscores).
    AttributedString plainAttributedString(const QString& text) const;

    /// The image of the app bundle that a Markdown image names: only a bare name (letters,
    /// digits, "-", "_" and "." but not first; no separator, no scheme), with or without
    /// its ".png", found among the bundle's PNG images. A null image for any other name or
    /// when the bundle has none of that name.
    static QImage bundleImageNamed(const QString& name);

    /// The link colour (the platform's link blue).
    static QColor linkColor();
    /// The point size of a heading of this level (1 to 6; 0 for other levels).
    static int headingPoints(int level);

private:
    QFont m_paragraph;
    QFont m_emphasis;
    QFont m_strong;
    QColor m_color;
};

} // namespace kit
