#pragma once

#include "kit/ui/ViewController.h"

namespace kit {
class Label;
}

/// A stand-in for a screen whose own work is not built yet (sign-in, update password, the
/// template storyboards): a titled screen that says so. The storyboards register it under
/// the real names until the real screens replace it.
class StandInViewController : public kit::ViewController {
    Q_OBJECT
public:
    /// `storyboard` and `scene` name what it stands in for ("Login", "UpdatePassword").
    explicit StandInViewController(const QString& storyboard, const QString& scene = {},
                                   QObject* parent = nullptr);

    QString storyboardName() const { return m_storyboard; }
    QString sceneIdentifier() const { return m_scene; }

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    QString m_storyboard;
    QString m_scene;
    kit::Label* m_label = nullptr;
};
