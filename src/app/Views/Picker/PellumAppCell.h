#pragma once

#include "Services/Customer/CustomerApp.h"

#include "kit/net/ImageDownloader.h"

#include <QString>
#include <QWidget>

#include <optional>

class PellumAppIconView;
class PickerActivityIndicator;

namespace kit {
class CircularProgressView;
class Label;
} // namespace kit

/// One row of the app list: the app's icon, its name and a spinner on a white band. Taps
/// are reported to the list, which decides whether they highlight and select.
class PellumAppCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int IconInset = 14;
    static constexpr int IconSide = 72;
    static constexpr int NameLeft = 96;
    static constexpr int SpinnerSide = 25;
    static constexpr int SpinnerInset = 10;

    /// The placeholder icon of the bundle.
    static inline const QString PlaceholderImage = QStringLiteral("grid");

    explicit PellumAppCell(const QRect& frame, QWidget* parent = nullptr);
    ~PellumAppCell() override;

    static QString cellIdentifer() { return QStringLiteral("PellumAppCell"); }

    const std::optional<CustomerApp>& model() const { return m_model; }
    /// Shows an app (its name, and its icon once downloaded), or nothing.
    void setModel(const std::optional<CustomerApp>& app);

    bool isHighlighted() const { return m_highlighted; }
    /// Translucent white while highlighted, opaque white otherwise.
    void setHighlighted(bool highlighted);

    PellumAppIconView* icon() const { return m_icon; }
    kit::Label* name() const { return m_name; }
    PickerActivityIndicator* progress() const { return m_progress; }

    /// The progress fill over the icon while the picked app's welcome image downloads; none
    /// hides it.
    void setDownloadProgress(std::optional<double> fraction);
    kit::CircularProgressView* downloadProgress() const { return m_downloadProgress; }

    static QImage placeholderImage();

signals:
    void pressed();
    void released(bool inside);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void showPlaceholder();
    void layoutName();

    PellumAppIconView* m_icon;
    kit::Label* m_name;
    PickerActivityIndicator* m_progress;
    kit::CircularProgressView* m_downloadProgress = nullptr;
    std::optional<CustomerApp> m_model;
    kit::ImageDownload m_iconDownload;
    bool m_highlighted = false;
};
