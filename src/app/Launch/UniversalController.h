#pragma once

#include "kit/ui/ViewController.h"

#include <QPointer>

class AppRoot;

namespace kit {
class BarButtonItem;
class Label;
} // namespace kit

/// The first screen of the "Universal" template, whose content this version does not show:
/// it says so and keeps the settings (and with them Sign Out) one tap away, so that a member
/// whose program uses the template is never stuck.
class UniversalController : public kit::ViewController {
    Q_OBJECT
public:
    static inline const QString TitleKey = QStringLiteral("universal.unavailable.title");
    static inline const QString MessageKey = QStringLiteral("universal.unavailable.message");

    explicit UniversalController(AppRoot& root, QObject* parent = nullptr);

    kit::Label* heading() const { return m_heading; }
    kit::Label* message() const { return m_message; }
    kit::BarButtonItem* settingsItem() const { return m_settings; }

    /// Pushes the main settings list.
    void settingsTapped();

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    AppRoot& m_root;
    kit::Label* m_heading = nullptr;
    kit::Label* m_message = nullptr;
    QPointer<kit::BarButtonItem> m_settings;
};
