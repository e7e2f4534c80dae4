/*
 * Checks how CountrySettings reads, changes and stores the "countryCode" preference, a text made
 * of a manual part and a detected part or "auto" joined by an underscore, and when it records a
 * check under "lastCCC". A test that needs a saved code writes it first and builds CountrySettings
 * afterwards over the same store. Time comes from m_now, so a test moves the clock by assigning to
 * it instead of waiting. Stored values are mostly polled with the QTRY_ macros, so the tests do
 * not depend on a write being finished when a setter returns.
 */
#include "support/test_main.h"
#include "support/task_runner.h"

#include "api/country_settings.h"
#include "api/freshness_cache.h"
#include "core/service_locator.h"
#include "core/time_text.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"

#include <QSignalSpy>

using namespace vx;

class TestCountrySettings : public QObject
{
    Q_OBJECT

private:
    QDateTime m_now;
    // The lambda reads m_now at each call, so a CountrySettings that already exists sees later
    // changes to the time.
    const ClockSource m_clock = [this] { return m_now; };

    std::shared_ptr<PreferenceStore> m_prefs;

    PreferenceStore &prefs() { return *m_prefs; }

    void setPref(const QString &key, const QString &value)
    {
        QVERIFY(test::runTask(prefs().setPrefString(key, value)));
    }

    // The last code the settings reported under name.
    static QString reported(const QSignalSpy &spy, const QString &name)
    {
        // A later match overwrites an earlier one. A name that was not reported gives a null
        // string, which compares equal to an empty one.
        QString code;
        for (const QList<QVariant> &args : spy) {
            if (args.at(0).toString() == name)
                code = args.at(1).toString();
        }
        return code;
    }

private Q_SLOTS:
    void init()
    {
        ServiceLocator::instance().reset();
        // Each test starts from empty stored preferences.
        QVERIFY(test::runTaskFor(deleteSecureIn(*preferencesSecureStorage(), QStringLiteral("SharedPreferences")))
                    .value_or(false));
        // The new store is made after the deletion, so nothing held in the previous test's store
        // object can reach this test.
        m_prefs = std::make_shared<PreferenceStore>();
        m_now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    }

    void countrySettingsFromPreference_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("manual");
        QTest::addColumn<QString>("detected");
        QTest::addColumn<bool>("automatic");
        // QString() is null, unlike the quoted texts. The test relies on that to leave the
        // preference unset instead of writing an empty one.
        QTest::newRow("absent") << QString() << "" << "" << true;
        QTest::newRow("manual auto") << "US_auto" << "US" << "US" << true;
        QTest::newRow("manual and detected") << "US_JP" << "US" << "JP" << false;
        QTest::newRow("detected auto") << "JP_auto" << "JP" << "JP" << true;
        QTest::newRow("no manual") << "_auto" << "" << "" << true;
        QTest::newRow("one part") << "DE" << "DE" << "" << false;
    }

    void countrySettingsFromPreference()
    {
        QFETCH(QString, saved);
        if (!saved.isNull())
            setPref("countryCode", saved);
        CountrySettings countries(prefs(), m_clock);
        QTEST(countries.manualCountry(), "manual");
        QTEST(countries.detectedCountry(), "detected");
        QTEST(countries.isAutoCountry(), "automatic");
        QCOMPARE(countries.countryCodeParts().has_value(), !saved.isNull());
    }

    void saveCountryCodeWritesManualAndMode()
    {
        setPref("countryCode", "US_JP");
        CountrySettings countries(prefs(), m_clock);
        QSignalSpy spy(&countries, &CountrySettings::reportedCountryChanged);
        countries.setManualCountry("GB");
        // Only the manual part is replaced: US_JP becomes GB_JP.
        QTRY_COMPARE(*prefs().getPrefString("countryCode"), QStringLiteral("GB_JP"));
        QCOMPARE(reported(spy, "country_manual"), QStringLiteral("GB"));
        countries.setIsAutoCountry(true);
        countries.saveCountryCode();
        QTRY_COMPARE(*prefs().getPrefString("countryCode"), QStringLiteral("GB_auto"));
    }

    void sameManualCountryChangesNothing()
    {
        setPref("countryCode", "US_JP");
        CountrySettings countries(prefs(), m_clock);
        QSignalSpy spy(&countries, &CountrySettings::reportedCountryChanged);
        countries.setManualCountry("US");
        QCOMPARE(spy.count(), 0);
        countries.setManualCountry("CA");
        QCOMPARE(spy.count(), 1);
    }

    void detectedCountryRecordsLastCheck()
    {
        setPref("countryCode", "US_JP");
        CountrySettings countries(prefs(), m_clock);
        QSignalSpy spy(&countries, &CountrySettings::reportedCountryChanged);
        const qint64 start = m_now.toMSecsSinceEpoch();

        countries.setDetectedCountry("FR");
        QTRY_COMPARE(prefs().getPrefInt("lastCCC").value_or(0), start);
        QCOMPARE(countries.detectedCountry(), QStringLiteral("FR"));
        QTRY_COMPARE(*prefs().getPrefString("countryCode"), QStringLiteral("US_FR"));
        QCOMPARE(reported(spy, "country"), QStringLiteral("FR"));

        // The same country within three seconds leaves "lastCCC" alone.
        QSignalSpy written(&prefs(), &PreferenceStore::changed);
        // Exactly 3000 ms still counts as within the quiet time. The comparison below looks only
        // once, so the write count at the end of the test is what catches a late write.
        m_now = m_now.addMSecs(3000);
        countries.setDetectedCountry("FR");
        QCOMPARE(prefs().getPrefInt("lastCCC").value_or(0), start);

        // After four seconds it is recorded again: the one write since the quiet one.
        m_now = m_now.addMSecs(1000);
        countries.setDetectedCountry("FR");
        QTRY_COMPARE(prefs().getPrefInt("lastCCC").value_or(0), start + 4000);
        QCOMPARE(written.count(QVariantList{QStringLiteral("lastCCC")}), 1);
    }

    void detectedCountryInAutoModeKeepsSavedCode()
    {
        setPref("countryCode", "US_auto");
        CountrySettings countries(prefs(), m_clock);
        countries.setDetectedCountry("FR");
        QCOMPARE(countries.detectedCountry(), QStringLiteral("FR"));
        QTRY_VERIFY(prefs().getPrefInt("lastCCC").has_value());
        // FR is known to the object but does not enter the saved text, because the second part
        // stays "auto" in automatic mode.
        QCOMPARE(*prefs().getPrefString("countryCode"), QStringLiteral("US_auto"));
    }
};

VX_TEST_MAIN(TestCountrySettings)
#include "tst_country_settings.moc"
