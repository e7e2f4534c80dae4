#pragma once

#include "screens/about/diagnostics_panel_state.h"
#include "ui/page_state.h"

#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vx {

inline constexpr auto kEventCheckUpdate = "check_update";

class DiagnosticsPanelState;
class Translator;
class UpdateChecks;

// The about page: the brand logo, the running version, what the app is for, and the update
// check (left out while the build is under review).
class AboutPageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    // The logo's asset template ("{{source}}", "{{lang}}" filled by the theme).
    Q_PROPERTY(QString logo READ logo CONSTANT)
    Q_PROPERTY(QString versionText READ versionText NOTIFY changed)
    Q_PROPERTY(bool updateCheckShown READ updateCheckShown NOTIFY changed)
    // The administrators' panel (null where the page has none); it shows itself by the role.
    Q_PROPERTY(DiagnosticsPanelState *panel READ panel CONSTANT)

public:
    using EventLog = std::function<void(const QString &name)>;

    // args: the route's "logo". The page takes the panel as its own.
    AboutPageState(UpdateChecks &updates, EventLog logEvent, std::function<bool()> reviewMode,
                   const Translator &texts, const QVariantMap &args, DiagnosticsPanelState *panel,
                   QObject *parent = nullptr);

    QString logo() const { return m_logo; }
    QString versionText() const;
    bool updateCheckShown() const { return !m_reviewMode(); }
    DiagnosticsPanelState *panel() const { return m_panel; }

    // Checks for an update now, whatever the channel's rule, with its dialogs.
    Q_INVOKABLE void checkForUpdate();

Q_SIGNALS:
    void changed();

private:
    UpdateChecks &m_updates;
    EventLog m_logEvent;
    std::function<bool()> m_reviewMode;
    const Translator &m_texts;
    QString m_logo;
    DiagnosticsPanelState *m_panel;
};

} // namespace vx
