#pragma once

#include "ui/page_state.h"
#include "core/translation.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace vx {

inline constexpr auto kEventGlobalModeChange = "global_mode_change";

class CountryChoiceControl;
class CountryNameSource;
class LanguageChoice;
class PopupCounter;
class RoutingModeControl;
class SettingsEvents;
class SettingsPrompts;

// The country's name in the current language, or "not applicable" when none is known.
QString countryDisplayName(const CountryChoiceControl &country, const CountryNameSource &names,
                           const Translator &texts);

// The settings page: the tunnel's routing mode, and the ways to the languages, country and
// devices pages. A switch of the mode is explained by a popup until it was shown as often as
// the configuration allows, or the user asked not to see it again.
class SettingsPageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    Q_PROPERTY(bool globalMode READ globalMode NOTIFY changed)
    // The current language's own name.
    Q_PROPERTY(QString languageName READ languageName NOTIFY changed)
    Q_PROPERTY(QString countryName READ countryName NOTIFY changed)
    Q_PROPERTY(int routeModePopupCount READ routeModePopupCount NOTIFY changed)

public:
    struct Ports
    {
        RoutingModeControl &routing;
        LanguageChoice &language;
        CountryChoiceControl &country;
        const CountryNameSource &countryNames;
        PopupCounter &routeModePopups;
        SettingsPrompts &prompts;
        SettingsEvents &events;
        const Translator &texts;
    };

    using Takes = PagePortsIn<Ports, RoutingModeControl &, LanguageChoice &, CountryChoiceControl &,
                              const CountryNameSource &, PopupCounter &, SettingsPrompts &, SettingsEvents &,
                              const Translator &>;

    explicit SettingsPageState(Ports ports, QObject *parent = nullptr);

    bool globalMode() const;
    QString languageName() const;
    QString countryName() const;
    int routeModePopupCount() const { return m_popupCount; }

    // The user flipped the routing switch: global (true) or split routing.
    Q_INVOKABLE void setRoutingMode(bool global);
    Q_INVOKABLE void openLanguages();
    Q_INVOKABLE void openCountry();
    Q_INVOKABLE void openDevices();

Q_SIGNALS:
    void changed();

protected:
    void onStart() override;

private:
    QCoro::Task<> explainRoutingMode();

    Ports m_ports;
    // The popup's box, for this visit of the page only.
    bool m_notShowAgain = false;
    int m_popupCount = 0;
};

} // namespace vx
