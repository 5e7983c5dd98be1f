#pragma once

#include "Essentials/View/ClassDetail/EssentialsClassDetailModels.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailRowStyle.h"

#include "kit/net/ImageDownloader.h"
#include "kit/ui/CellNode.h"

#include <QPointer>

#include <memory>

class QAbstractButton;
class QObject;

/// What the header row tells its owner.
class EssentialsClassDetailHeaderCellDelegate {
public:
    virtual ~EssentialsClassDetailHeaderCellDelegate() = default;
    virtual void share() = 0;
    virtual void play() = 0;
    virtual void watch() = 0;
};

/// A header button: an icon glyph, a text and an underline just below its bottom edge.
class EssentialsClassDetailHeaderButtonNode : public kit::DisplayNode {
public:
    EssentialsClassDetailHeaderButtonNode(const QString& text, const QString& icon);

    QString text() const { return m_text; }
    QString icon() const { return m_icon; }
    kit::TextDisplayNode* textNode() const { return m_textNode; }
    kit::DisplayNode* line() const { return m_line; }

    QSizeF measure(const QSizeF& constrained);
    QSizeF calculatedSize() const { return m_calculated; }
    void layout();
    /// Pressed look: icon and text at 70 % opacity.
    void setHighlighted(bool highlighted);

    /// The icon as one run in the brand's icon font at 21 points, white.
    static kit::AttributedString attributedStringWithIcon(const std::optional<QString>& icon);

private:
    QString m_text;
    QString m_icon;
    kit::TextDisplayNode* m_iconNode = nullptr;
    kit::TextDisplayNode* m_textNode = nullptr;
    kit::DisplayNode* m_line = nullptr;
    QSizeF m_calculated;
};

/// The first row of the class detail: artwork, title, duration, and the Share and Watch
/// buttons (which tell the delegate).
class EssentialsClassDetailHeaderCell : public kit::CellNode {
public:
    EssentialsClassDetailHeaderCell(
        std::shared_ptr<const EssentialsClassDetailHeaderCellModel> model,
        EssentialsClassDetailScreenSize screen);
    ~EssentialsClassDetailHeaderCell() override;
    static QString cellIdentifier() { return QStringLiteral("EssentialsClassDetailHeaderCell"); }

    /// The delegate and the object whose life bounds it (held weakly). Any thread: the
    /// delegate is only called, and its lifetime only read, on the main thread.
    void setDelegate(EssentialsClassDetailHeaderCellDelegate* delegate, QPointer<QObject> lifetime);

    QSizeF calculateSizeThatFits(const QSizeF& constrained) override;
    void layout() override;
    void didLoad(QWidget* view) override;
    void viewDidLayout(QWidget* view) override;

    void shareTapped();
    void watchTapped();

    const EssentialsClassDetailHeaderCellModel& model() const { return *m_model; }
    kit::ImageDisplayNode* artwork() const { return m_artwork; }
    kit::TextDisplayNode* title() const { return m_title; }
    kit::TextDisplayNode* subtitle() const { return m_subtitle; }
    /// The touch areas over the two buttons, once the row's view exists.
    QAbstractButton* shareControl() const { return m_shareControl; }
    QAbstractButton* watchControl() const { return m_watchControl; }

    /// The share glyph of the brand's icon font.
    static inline const QString ShareIcon = QStringLiteral("\uEE00");
    static inline const QString WatchIcon = QStringLiteral("\U0001F4F9");

private:
    std::shared_ptr<const EssentialsClassDetailHeaderCellModel> m_model;
    EssentialsClassDetailScreenSize m_screen;
    EssentialsClassDetailHeaderCellDelegate* m_delegate = nullptr;
    QPointer<QObject> m_delegateLifetime;
    kit::ImageDisplayNode* m_artwork = nullptr;
    kit::TextDisplayNode* m_title = nullptr;
    kit::TextDisplayNode* m_subtitle = nullptr;
    EssentialsClassDetailHeaderButtonNode* m_share = nullptr;
    EssentialsClassDetailHeaderButtonNode* m_watch = nullptr;
    QPointer<QAbstractButton> m_shareControl;
    QPointer<QAbstractButton> m_watchControl;
    kit::ImageDownload m_download;
};
