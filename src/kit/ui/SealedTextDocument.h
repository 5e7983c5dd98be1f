#pragma once

#include <QList>
#include <QTextDocument>
#include <QUrl>

namespace kit {

/// A text document that never reads or fetches what its HTML or Markdown names: every
/// resource it asks for (images, style sheets, backgrounds; remote, local, `qrc:` or `data:`)
/// comes back empty, where QTextDocument's own loader would read local files and data URLs.
/// It keeps a list of what was refused.
///
/// The layout draws an image by its name itself, reading the file when the document has no
/// picture for it: `replaceImagesWithText` takes the images out before a layout sees them.
/// Parse into a document that has no layout yet (a new one, not a view's), then hand it on.
class SealedTextDocument : public QTextDocument {
    Q_OBJECT
public:
    explicit SealedTextDocument(QObject* parent = nullptr);

    /// Resources the text asked for and did not get, in order.
    const QList<QUrl>& refusedResources() const { return m_refused; }

    /// Replaces each image of the document with its alternative text (nothing when it has
    /// none), in the format around it.
    void replaceImagesWithText();

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    QList<QUrl> m_refused;
};

} // namespace kit
