#pragma once

#include "Services/Customer/CustomerApp.h"

#include "kit/net/ImageDownloader.h"
#include "kit/ui/CollectionViewCell.h"
#include "kit/ui/ListModel.h"

#include <QString>

#include <optional>

class PellumAppIconView;

namespace kit {
class ActivityIndicatorView;
class CircularProgressView;
class Label;
} // namespace kit

/// The model of a row of the app list: one customer app.
struct PellumAppCellModel : kit::ListCellModel {
    explicit PellumAppCellModel(CustomerApp app) : app(std::move(app)) {}
    bool isEqual(const kit::ListCellModel& other) const override;
    CustomerApp app;
};

/// One row of the app list: the app's icon, its name and a spinner on a white band.
class PellumAppCell : public kit::CollectionViewCell {
    Q_OBJECT
public:
    static constexpr int IconInset = 14;
    static constexpr int IconSide = 72;
    static constexpr int NameLeft = 96;
    static constexpr int SpinnerSide = 25;
    static constexpr int SpinnerInset = 10;

    /// The placeholder icon of the bundle.
    static inline const QString PlaceholderImage = QStringLiteral("grid");

    explicit PellumAppCell(const QRect& frame = {}, QWidget* parent = nullptr);
    ~PellumAppCell() override;

    /// The reuse identifier.
    static QString cellIdentifer() { return QStringLiteral("PellumAppCell"); }

    const std::optional<CustomerApp>& model() const { return m_model; }
    /// Shows an app (its name, and its icon once downloaded), or nothing.
    void setModel(const std::optional<CustomerApp>& app);

    /// Translucent white while highlighted, opaque white otherwise.
    void setHighlighted(bool highlighted) override;
    void prepareForReuse() override;

    PellumAppIconView* icon() const { return m_icon; }
    kit::Label* name() const { return m_name; }
    kit::ActivityIndicatorView* progress() const { return m_progress; }

    /// The progress fill over the icon while the picked app's welcome image downloads; none
    /// removes it.
    void setDownloadProgress(std::optional<double> fraction);
    kit::CircularProgressView* downloadProgress() const { return m_downloadProgress; }

    static QImage placeholderImage();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPlaceholder();
    void layoutViews();

    PellumAppIconView* m_icon;
    kit::Label* m_name;
    kit::ActivityIndicatorView* m_progress;
    kit::CircularProgressView* m_downloadProgress = nullptr;
    std::optional<CustomerApp> m_model;
    kit::ImageDownload m_iconDownload;
};
