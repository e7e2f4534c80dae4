#pragma once

#include "ui/page_state.h"
#include "core/translation.h"

#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vx {

class CountryChoiceControl;
class CountryFlagFiles;
class CountryNameSource;
class SettingsPrompts;

// The country page: automatic detection from the public address, or a country picked by hand
// from the list of every country (searchable by name or code).
class CountryPageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    Q_PROPERTY(bool autoCountry READ autoCountry NOTIFY changed)
    Q_PROPERTY(QString countryName READ countryName NOTIFY changed)
    Q_PROPERTY(QString country READ country NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    // The picker's rows for the search: maps of code, name, flag (an image URL).
    Q_PROPERTY(QVariantList countries READ countries NOTIFY searchChanged)

public:
    using Takes = PagePorts<CountryChoiceControl &, const CountryNameSource &, const CountryFlagFiles &,
                            SettingsPrompts &, const Translator &>;
    CountryPageState(CountryChoiceControl &country, const CountryNameSource &names, const CountryFlagFiles &flags,
                     SettingsPrompts &prompts, const Translator &texts, QObject *parent = nullptr);

    bool autoCountry() const;
    QString countryName() const;
    QString country() const;
    QString search() const { return m_search; }
    void setSearch(const QString &text);
    QVariantList countries() const;

    // The automatic switch; turning it on waits for the tunnel to be off.
    Q_INVOKABLE void setAutomatic(bool automatic);
    // A country picked from the list (manual mode only).
    Q_INVOKABLE void pickCountry(const QString &code);

Q_SIGNALS:
    void changed();
    void searchChanged();

protected:
    void onStart() override;

private:
    CountryChoiceControl &m_country;
    const CountryNameSource &m_names;
    const CountryFlagFiles &m_flags;
    SettingsPrompts &m_prompts;
    const Translator &m_texts;
    QString m_search;
};

} // namespace vx
