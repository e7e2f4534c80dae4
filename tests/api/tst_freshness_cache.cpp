#include "support/test_main.h"
#include "core/app_statics.h"

#include "core/time_text.h"

#include "api/api_environment.h"
#include "api/freshness_cache.h"
#include "api/host_state.h"

#include <ctime>

using namespace vx;
using namespace std::chrono_literals;

class FreshnessCacheTest : public QObject
{
    Q_OBJECT

private:
    qint64 now = 1714550400000; // 2024-05-01 08:00:00 UTC
    HostState hosts;

    QDateTime at() const { return QDateTime::fromMSecsSinceEpoch(now, Qt::UTC); }

private Q_SLOTS:
    void initTestCase()
    {
        // Zone-less server times must not depend on the machine's zone.
        qputenv("TZ", "Asia/Shanghai");
        tzset();
    }

    void init()
    {
        clearApiCaches();
        hosts.setHostChosen(true);
    }

    void fetchedOncePerLanguage()
    {
        QVERIFY(needsRefetch(QStringLiteral("faq"), at()));
        markFetched(hosts, QStringLiteral("faq"), at());
        QVERIFY(!needsRefetch(QStringLiteral("faq"), at()));
        RefetchOptions zh;
        zh.lang = QStringLiteral("zh_hans");
        QVERIFY(needsRefetch(QStringLiteral("faq"), at(), zh));
    }

    void nothingStampedWithoutAHost()
    {
        hosts.setHostChosen(false);
        markFetched(hosts, QStringLiteral("faq"), at());
        QVERIFY(needsRefetch(QStringLiteral("faq"), at()));
    }

    void integerStampsAreMilliseconds()
    {
        markFetched(hosts, QStringLiteral("faq"), at());
        applyServerStamps(QJsonObject{{QStringLiteral("faq"), now + 1}});
        QCOMPARE(serverStamp(QStringLiteral("faq")).value(), now + 1);
        QVERIFY(needsRefetch(QStringLiteral("faq"), at()));
        // An older stamp keeps the newer one.
        applyServerStamps(QJsonObject{{QStringLiteral("faq"), QString::number(now - 5000)}});
        QCOMPARE(serverStamp(QStringLiteral("faq")).value(), now + 1);
    }

    void zonelessTextIsUtc()
    {
        applyServerStamps(QJsonObject{{QStringLiteral("faq"), QStringLiteral("2024-05-01 08:00:00")}});
        QCOMPARE(serverStamp(QStringLiteral("faq")).value(), now);
        QCOMPARE(parseServerTime(QStringLiteral("2024-05-01T08:00:00Z"))->toMSecsSinceEpoch(), now);
        QCOMPARE(parseServerTime(QStringLiteral("2024-05-01T10:00:00+02:00"))->toMSecsSinceEpoch(), now);
        QVERIFY(!parseServerTime(QStringLiteral("yesterday")));
    }

    void unusableStampSticksUntilCleared()
    {
        applyServerStamps(QJsonObject{{QStringLiteral("faq"), now}});
        applyServerStamps(QJsonObject{{QStringLiteral("faq"), QStringLiteral("garbage")}});
        QVERIFY(!serverStamp(QStringLiteral("faq")));
        applyServerStamps(QJsonObject{{QStringLiteral("faq"), now + 10}});
        QVERIFY(!serverStamp(QStringLiteral("faq")));
        markFetched(hosts, QStringLiteral("faq"), at());
        QVERIFY(!needsRefetch(QStringLiteral("faq"), at()));
        clearApiCaches();
        applyServerStamps(QJsonObject{{QStringLiteral("faq"), now + 10}});
        QCOMPARE(serverStamp(QStringLiteral("faq")).value(), now + 10);
        // A none for a word never seen is skipped.
        applyServerStamps(QJsonObject{{QStringLiteral("ads"), QStringLiteral("bad")}});
        applyServerStamps(QJsonObject{{QStringLiteral("ads"), now}});
        QCOMPARE(serverStamp(QStringLiteral("ads")).value(), now);
    }

    void resetEmptiesStamps()
    {
        applyServerStamps(QJsonObject{{QStringLiteral("faq"), now}});
        applyServerStamps(QJsonObject{{QStringLiteral("ads"), now}}, true);
        QVERIFY(!serverStamp(QStringLiteral("faq")));
        applyServerStamps(QJsonValue(QStringLiteral("not a map")), true);
        QVERIFY(serverStamp(QStringLiteral("ads")));
    }

    void maxAgeWithoutStamp()
    {
        RefetchOptions tour;
        tour.maxAge = 24h;
        tour.skipWithoutStamp = false;
        markFetched(hosts, QStringLiteral("tour"), at());
        const qint64 start = now;
        now = start + 23 * 3600 * 1000LL;
        QVERIFY(!needsRefetch(QStringLiteral("tour"), at(), tour));
        now = start + 24 * 3600 * 1000LL + 60 * 1000;
        QVERIFY(needsRefetch(QStringLiteral("tour"), at(), tour));
        now = start;
    }

    void forcedLoadsAndSuffixes()
    {
        MarkFetchedOptions buy;
        buy.suffix = QStringLiteral("buy");
        markFetched(hosts, QStringLiteral("plans"), at(), buy);
        RefetchOptions forced;
        forced.checkServerStamp = false;
        forced.suffix = QStringLiteral("buy");
        QVERIFY(needsRefetch(QStringLiteral("plans"), at(), forced)); // no maxAge: always
        forced.maxAge = 1h;
        QVERIFY(!needsRefetch(QStringLiteral("plans"), at(), forced));
        QVERIFY(needsRefetch(QStringLiteral("plans"), at())); // "plans" without suffix never fetched
    }

    void allLanguagesClearsEverywhere()
    {
        markFetched(hosts, QStringLiteral("node_list"), at());
        MarkFetchedOptions zh;
        zh.lang = QStringLiteral("zh_hans");
        markFetched(hosts, QStringLiteral("node_list"), at(), zh);
        MarkFetchedOptions all;
        all.allLanguages = true;
        markFetched(hosts, QStringLiteral("node_list"), at(), all);
        QVERIFY(needsRefetch(QStringLiteral("node_list"), at()));
        RefetchOptions inZh;
        inZh.lang = QStringLiteral("zh_hans");
        QVERIFY(needsRefetch(QStringLiteral("node_list"), at(), inZh));
    }

    void inFlightWins()
    {
        QVERIFY(beginInFlight(QStringLiteral("config")));
        QVERIFY(!beginInFlight(QStringLiteral("config")));
        QVERIFY(!needsRefetch(QStringLiteral("config"), at()));
        endInFlight(QStringLiteral("config"));
        QVERIFY(needsRefetch(QStringLiteral("config"), at()));
    }
};

VX_TEST_MAIN(FreshnessCacheTest)
#include "tst_freshness_cache.moc"
