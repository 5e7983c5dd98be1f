/*
 * Turns Markdown into a string with runs, links and attachments that refer to it by character
 * offset. Qt parses the text into a document; its blocks and fragments are then walked in order,
 * and each piece of text is appended together with its attributes. Only the structure and the
 * character formats come from the document: fonts and colours are the parser's own. Links and
 * pictures are recorded just before their text is appended, while the string's length is still
 * their start. A last pass joins equal neighbouring runs.
 */
#include "kit/ui/MarkdownParser.h"

#include "kit/core/Bundle.h"
#include "kit/ui/FontRegistry.h"
#include "kit/ui/SealedTextDocument.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>

namespace kit {

namespace {
QFont sized(QFont font, int points) {
    // The size is set in pixels, one for each point. Qt refuses a pixel size of zero or less,
    // hence the lower limit of 1.
    font.setPixelSize(std::max(points, 1));
    return font;
}
} // namespace

MarkdownParser::MarkdownParser(QFont paragraphFont, std::optional<QFont> emphasisFont,
                               std::optional<QFont> strongFont, QColor color)
    : m_paragraph(paragraphFont), m_emphasis(emphasisFont.value_or(paragraphFont)),
      m_strong(strongFont.value_or(paragraphFont)), m_color(color) {}

MarkdownParser MarkdownParser::withSize(QFont paragraphFont, std::optional<QFont> emphasisFont,
                                        std::optional<QFont> strongFont, QColor color, int points) {
    const auto resize = [points](const std::optional<QFont>& font) -> std::optional<QFont> {
        // A missing font stays missing, so that the constructor puts the resized paragraph font in
        // its place.
        if (!font)
            return std::nullopt;
        return sized(*font, points);
    };
    return MarkdownParser(sized(paragraphFont, points), resize(emphasisFont), resize(strongFont),
                          color);
}

QColor MarkdownParser::linkColor() {
    return QColor(0, 122, 255);
}

int MarkdownParser::headingPoints(int level) {
    return level >= 1 && level <= 6 ? 25 - 2 * level : 0;
}

AttributedString MarkdownParser::plainAttributedString(const QString& text) const {
    TextAttributes attributes;
    attributes.font = m_paragraph;
    attributes.foregroundColor = m_color;
    return AttributedString(text, attributes);
}

QImage MarkdownParser::bundleImageNamed(const QString& name) {
    // No slash or colon can match, so a path or a URL is refused before the bundle is asked. The
    // first character may not be a dot, which also rules out "..".
    static const QRegularExpression bare(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$"));
    if (!bare.match(name).hasMatch())
        return {};
    const QString suffix = QStringLiteral(".png");
    // The lookup takes the extension separately, so "star" and "star.png" both look for "star".
    const QString base = name.endsWith(suffix) ? name.chopped(suffix.size()) : name;
    if (base.isEmpty())
        return {};
    const auto path = Bundle::main().pathForResource(base, QStringLiteral("png"));
    return path ? QImage(*path, "png") : QImage();
}

AttributedString MarkdownParser::attributedString(const QString& markdown) const {
    // Sealed: HTML inside the text (a background image, a style sheet) reads nothing. The
    // document gets no layout, so its images are never drawn by name either.
    SealedTextDocument document;
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectCommonMark);

    TextAttributes base;
    base.font = m_paragraph;
    base.foregroundColor = m_color;

    AttributedString result;
    QList<AttributedString::Run> runs;
    // Adds text and its run together, so the runs cover the string without gaps. The run is stored
    // first because its start is the length before the text is added; empty text leaves no run.
    const auto append = [&](const QString& text, const TextAttributes& attributes) {
        if (text.isEmpty())
            return;
        runs.append({int(result.string.size()), int(text.size()), attributes});
        result.string += text;
    };

    bool first = true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The break goes before each block but the first, which is why none trails at the end.
        if (!first)
            append(QStringLiteral("\n"), base);
        first = false;
        const int heading = block.blockFormat().headingLevel();
        // Numbered lists get the bullet as well; their numbers are not kept.
        if (block.textList())
            append(QStringLiteral("\u2022\t"), base);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            TextAttributes attributes = base;
            QString text = fragment.text();
            QImage picture;
            if (format.isImageFormat()) {
                // Only a picture of the bundle; its alternative text stands in otherwise.
                picture = bundleImageNamed(format.toImageFormat().name());
                // A picture takes up exactly one character, the one its attachment's offset points
                // to.
                text = picture.isNull() ? format.property(QTextFormat::ImageAltText).toString()
                                        : QString(QChar::ObjectReplacementCharacter);
            } else {
                // Qt marks a line break inside a block with its own separator character. One
                // character replaces another, so the offsets hold.
                text.replace(QChar::LineSeparator, QLatin1Char('\n'));
            }
            // The heading is tested first, so emphasis inside a heading does not change its font.
            // Italic comes before bold, which lets emphasis win where both are set.
            if (heading >= 1 && heading <= 6) {
                QFont font = FontRegistry::systemFont(headingPoints(heading));
                font.setBold(true);
                attributes.font = font;
            } else if (format.fontItalic()) {
                attributes.font = m_emphasis;
            } else if (format.fontWeight() >= QFont::Bold) {
                attributes.font = m_strong;
            }
            const bool link = format.isAnchor() && !format.anchorHref().isEmpty();
            if (link) {
                attributes.underline = true;
                attributes.foregroundColor = linkColor();
                // A linked image with neither a picture nor an alternative text has no characters
                // to carry the link, so no link is recorded.
                if (!text.isEmpty())
                    result.links.append(
                        {int(result.string.size()), int(text.size()), QUrl(format.anchorHref())});
            }
            if (!picture.isNull())
                result.attachments.append({int(result.string.size()), picture});
            append(text, attributes);
        }
    }
    // Neighbouring runs with the same attributes become one.
    for (const auto& run : runs) {
        // With a strong font, "a **b** c" keeps the runs (0,2), (2,1) and (3,2). Without one all
        // three have equal attributes and become the single run (0,5).
        if (!result.runs.isEmpty() && result.runs.last().attributes == run.attributes &&
            result.runs.last().start + result.runs.last().length == run.start)
            result.runs.last().length += run.length;
        else
            result.runs.append(run);
    }
    return result;
}

} // namespace kit
