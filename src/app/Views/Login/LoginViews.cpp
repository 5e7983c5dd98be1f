/*
 * Builds the white, padded form view that the screens fill with their controls, and looks up texts
 * by key through the translation service.
 */
#include "Views/Login/LoginViews.h"

#include "App/AppRoot.h"
#include "Services/Brand/VLTranslationService.h"

#include "kit/ui/BackgroundColor.h"

#include <QVBoxLayout>
#include <QWidget>

namespace LoginViews {

namespace {
constexpr int Margin = 20;
} // namespace

QWidget* makeFormView(QVBoxLayout** column) {
    auto* view = new QWidget;
    kit::setBackgroundColor(view, Qt::white);
    // Creating the layout on the view installs it there, so the view owns it.
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(Margin, Margin, Margin, Margin);
    layout->setSpacing(12);
    *column = layout;
    return view;
}

QString translated(AppRoot& root, const QString& key) {
    return root.service<VLTranslationService>().localizedStringForKey(key, QString());
}

} // namespace LoginViews
