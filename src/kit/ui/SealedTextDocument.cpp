/*
 * Answers a document's resource requests with nothing while noting their names, and can swap its
 * images for their alternative text. The swap runs in two passes: one gathers positions and
 * formats, the other edits.
 */
#include "kit/ui/SealedTextDocument.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QTextImageFormat>

#include <utility>

namespace kit {

SealedTextDocument::SealedTextDocument(QObject* parent) : QTextDocument(parent) {}

QVariant SealedTextDocument::loadResource(int, const QUrl& name) {
    // Names are not deduplicated, so one requested twice is listed twice.
    m_refused.append(name);
    return {};
}

void SealedTextDocument::replaceImagesWithText() {
    // Gathered before any edit, because changing the text would upset the block and fragment
    // iterators.
    QList<std::pair<int, QTextImageFormat>> images;
    for (QTextBlock block = begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            // One character per image; neighbouring images can share a fragment.
            for (int i = 0; i < fragment.length(); ++i)
                images.append({fragment.position() + i, fragment.charFormat().toImageFormat()});
        }
    // From the end, so that the positions before stay where they are.
    QTextCursor cursor(this);
    cursor.beginEditBlock();
    // With images at 4 and 9, putting a three-letter text at 4 first would push the second image
    // to 11.
    for (auto it = images.crbegin(); it != images.crend(); ++it) {
        const auto& [position, image] = *it;
        QTextCharFormat text = image;
        // The copied format keeps properties such as the font or a link, but must stop describing
        // an image before it is used for text.
        text.setObjectType(QTextFormat::NoObject);
        for (const int property : {int(QTextFormat::ImageName), int(QTextFormat::ImageWidth),
                                   int(QTextFormat::ImageHeight), int(QTextFormat::ImageQuality),
                                   int(QTextFormat::ImageAltText), int(QTextFormat::ImageTitle)})
            text.clearProperty(property);
        cursor.setPosition(position);
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        const QString alternative = image.property(QTextFormat::ImageAltText).toString();
        if (alternative.isEmpty())
            cursor.removeSelectedText();
        else
            cursor.insertText(alternative, text);
    }
    cursor.endEditBlock();
}

} // namespace kit
