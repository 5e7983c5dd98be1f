#pragma once

#include "kit/ui/AttributedString.h"

#include <QColor>
#include <QImage>
#include <QRectF>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace kit {

/// A drawn element of a row: a frame in its parent's coordinates, an optional background
/// colour, and subnodes drawn over it in the order they were added. Nodes are plain objects
/// (no QObject, no widget), so a row can be built and measured on any thread; it is drawn
/// on the main thread once handed over. A node owns its subnodes.
class DisplayNode {
public:
    DisplayNode() = default;
    virtual ~DisplayNode();
    DisplayNode(const DisplayNode&) = delete;
    DisplayNode& operator=(const DisplayNode&) = delete;

    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame) { m_frame = frame; }

    std::optional<QColor> backgroundColor() const { return m_background; }
    void setBackgroundColor(const std::optional<QColor>& color) { m_background = color; }

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity) { m_opacity = opacity; }

    /// Adds `node` on top of the others; returns it.
    template <class Node> Node* addSubnode(std::unique_ptr<Node> node) {
        Node* raw = node.get();
        m_subnodes.push_back(std::move(node));
        raw->m_supernode = this;
        return raw;
    }
    /// Inserts `node` at `index` (0: behind every other subnode); returns it.
    template <class Node> Node* insertSubnode(std::unique_ptr<Node> node, int index) {
        Node* raw = node.get();
        index = std::clamp(index, 0, int(m_subnodes.size()));
        m_subnodes.insert(m_subnodes.begin() + index, std::move(node));
        raw->m_supernode = this;
        return raw;
    }
    const std::vector<std::unique_ptr<DisplayNode>>& subnodes() const { return m_subnodes; }
    DisplayNode* supernode() const { return m_supernode; }

    /// Draws the background, the node's own content and its subnodes (each in its frame,
    /// not clipped) with `painter` placed at this node's origin.
    void draw(QPainter& painter) const;

protected:
    /// The node's own content in its bounds (0, 0, width, height); nothing by default.
    virtual void drawContent(QPainter& painter) const;

private:
    QRectF m_frame;
    std::optional<QColor> m_background;
    bool m_hidden = false;
    qreal m_opacity = 1;
    std::vector<std::unique_ptr<DisplayNode>> m_subnodes;
    DisplayNode* m_supernode = nullptr;
};

/// A node of styled text, wrapped at its frame's width. `measure` finds the size for a
/// constrained size and keeps it (`calculatedSize`), so a layout pass places the node with
/// what was measured without measuring again. A node without text measures as empty.
class TextDisplayNode : public DisplayNode {
public:
    const AttributedString& attributedText() const { return m_text; }
    void setAttributedText(const AttributedString& text) {
        m_text = text;
        m_shownWidth = -1;
    }
    bool hasText() const { return !m_text.isEmpty(); }

    /// At most this many lines show, the last one ending in an ellipsis when the text goes
    /// on; 0 (the default): as many as the text takes.
    void setMaximumNumberOfLines(int lines) {
        m_maximumLines = std::max(0, lines);
        m_shownWidth = -1;
    }

    QSizeF measure(const QSizeF& constrained);
    QSizeF calculatedSize() const { return m_calculated; }

protected:
    void drawContent(QPainter& painter) const override;

private:
    AttributedString m_text;
    QSizeF m_calculated;
    int m_maximumLines = 0;
    /// The text cut to the maximum lines at `m_shownWidth` (kept by `measure` for drawing).
    AttributedString m_shown;
    qreal m_shownWidth = -1;
};

/// A node showing an image over its frame, scaled to fill it (keeping its aspect, cut at the
/// edges) or stretched.
class ImageDisplayNode : public DisplayNode {
public:
    enum class ContentMode { ScaleToFill, AspectFill };

    QImage image() const { return m_image; }
    void setImage(const QImage& image) { m_image = image; }
    void setContentMode(ContentMode mode) { m_mode = mode; }

protected:
    void drawContent(QPainter& painter) const override;

private:
    QImage m_image;
    ContentMode m_mode = ContentMode::ScaleToFill;
};

} // namespace kit
