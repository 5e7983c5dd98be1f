#pragma once

#include <QString>

class AppRoot;
class QVBoxLayout;
class QWidget;

/// The look the screens of the "Login" storyboard share.
namespace LoginViews {

constexpr int ButtonHeight = 44;

/// A white view with a padded column for the screen's controls; `column` receives it.
QWidget* makeFormView(QVBoxLayout** column);

/// The text of a translation key (no value, no table).
QString translated(AppRoot& root, const QString& key);

} // namespace LoginViews
