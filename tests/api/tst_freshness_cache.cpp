/*
 * Checks the cache that decides whether a named piece of server content is due for another fetch.
 * The tests mark words as fetched at a given moment, feed server stamps as JSON and then ask
 * needsRefetch. The clock is the now field, handed over through at(), so time moves without
 * waiting. A fresh cache is built before each test, while now and hosts last as long as the test
 * object and have to be put back.
 */
#include "support/test_main.h"
#include "core/app_statics.h"

#include "core/time_text.h"

#include "api/api_environment.h"
#include "api/freshness_cache.h"
#include "api/host_state.h"

#include <ctime>
#include <memory>

using namespace vx;
using namespace std::chrono_literals;

class FreshnessCacheTest : public QObject
{
    Q_OBJECT

private:
    qint64 now = 1714550400000; // 2024-05-01 08:00:00 UTC
    HostState hosts;
    std::unique_ptr<FreshnessCache> cache;

    QDateTime at() const { return QDateTime::fromMSecsSinceEpoch(now, Qt::UTC); }

private Q_SLOTS:
    void initTestCase()
    {
        // Zone-less server times must not depend on the machine's zone.
        qputenv("TZ", "Asia/Shanghai");
        // The C library takes up the new TZ here. Shanghai is eight hours ahead of UTC, so text
        // read as local time would be 28800000 ms off and zonelessTextIsUtc would fail.
        tzset();
    }

    void init()
    {
        cache = std::make_unique<FreshnessCache>();
        // nothingStampedWithoutAHost turns this off, and hosts outlives the test, so it is set
        // again each time.
        hosts.setHostChosen(true);
    }

    void fetchedOncePerLanguage()
    {
        QVERIFY(cache->needsRefetch(QStringLiteral("faq"), at()));
        cache->markFetched(hosts, QStringLiteral("faq"), at());
        QVERIFY(!cache->needsRefetch(QStringLiteral("faq"), at()));
        RefetchOptions zh;
        zh.lang = QStringLiteral("zh_hans");
        // Marks are kept per language: the one above used the default language, so zh_hans still
        // counts as never fetched.
        QVERIFY(cache->needsRefetch(QStringLiteral("faq"), at(), zh));
    }

    void nothingStampedWithoutAHost()
    {
        hosts.setHostChosen(false);
        cache->markFetched(hosts, QStringLiteral("faq"), at());
        QVERIFY(cache->needsRefetch(QStringLiteral("faq"), at()));
    }

    void integerStampsAreMilliseconds()
    {
        cache->markFetched(hosts, QStringLiteral("faq"), at());
        cache->applyServerStamps(QJsonObject{{QStringLiteral("faq"), now + 1}});
        QCOMPARE(cache->serverStamp(QStringLiteral("faq")).value(), now + 1);
        // One millisecond past the fetch time is enough to make the copy stale.
        QVERIFY(cache->needsRefetch(QStringLiteral("faq"), at()));
        // An older stamp keeps the newer one.
        cache->applyServerStamps(QJsonObject{{QStringLiteral("faq"), QString::number(now - 5000)}});
        // The digits sent as text were read as a number and lost to the newer stamp. Unreadable
        // text would have left no stamp at all.
        QCOMPARE(cache->serverStamp(QStringLiteral("faq")).value(), now + 1);
    }

    void zonelessTextIsUtc()
    {
        cache->applyServerStamps(QJsonObject{{QStringLiteral("faq"), QStringLiteral("2024-05-01 08:00:00")}});
        QCOMPARE(cache->serverStamp(QStringLiteral("faq")).value(), now);
        QCOMPARE(parseServerTime(QStringLiteral("2024-05-01T08:00:00Z"))->toMSecsSinceEpoch(), now);
        // 10:00 at two hours ahead of UTC is 08:00 UTC, the same instant as now.
        QCOMPARE(parseServerTime(QStringLiteral("2024-05-01T10:00:00+02:00"))->toMSecsSinceEpoch(), now);
        QVERIFY(!parseServerTime(QStringLiteral("yesterday")));
    }

    void unusableStampSticksUntilCleared()
    {
        cache->applyServerStamps(QJsonObject{{QStringLiteral("faq"), now}});
        cache->applyServerStamps(QJsonObject{{QStringLiteral("faq"), QStringLiteral("garbage")}});
        QVERIFY(!cache->serverStamp(QStringLiteral("faq")));
        cache->applyServerStamps(QJsonObject{{QStringLiteral("faq"), now + 10}});
        // The unreadable value did more than drop the stamp: it blocks later good ones for this
        // word until clear().
        QVERIFY(!cache->serverStamp(QStringLiteral("faq")));
        cache->markFetched(hosts, QStringLiteral("faq"), at());
        // With no stamp to compare against, a fetched word is left alone under the default
        // options.
        QVERIFY(!cache->needsRefetch(QStringLiteral("faq"), at()));
        cache->clear();
        cache->applyServerStamps(QJsonObject{{QStringLiteral("faq"), now + 10}});
        QCOMPARE(cache->serverStamp(QStringLiteral("faq")).value(), now + 10);
        // A none for a word never seen is skipped.
        cache->applyServerStamps(QJsonObject{{QStringLiteral("ads"), QStringLiteral("bad")}});
        cache->applyServerStamps(QJsonObject{{QStringLiteral("ads"), now}});
        QCOMPARE(cache->serverStamp(QStringLiteral("ads")).value(), now);
    }

    void resetEmptiesStamps()
    {
        cache->applyServerStamps(QJsonObject{{QStringLiteral("faq"), now}});
        // The true flag empties the known stamps before the new map is taken in, so faq, absent
        // from this map, loses its stamp.
        cache->applyServerStamps(QJsonObject{{QStringLiteral("ads"), now}}, true);
        QVERIFY(!cache->serverStamp(QStringLiteral("faq")));
        // A value that is not an object is ignored before the reset happens, so ads keeps its
        // stamp in spite of the flag.
        cache->applyServerStamps(QJsonValue(QStringLiteral("not a map")), true);
        QVERIFY(cache->serverStamp(QStringLiteral("ads")));
    }

    void maxAgeWithoutStamp()
    {
        RefetchOptions tour;
        tour.maxAge = 24h;
        // No stamp ever arrives for this word; turning the skip off lets its age decide instead.
        tour.skipWithoutStamp = false;
        cache->markFetched(hosts, QStringLiteral("tour"), at());
        const qint64 start = now;
        now = start + 23 * 3600 * 1000LL;
        QVERIFY(!cache->needsRefetch(QStringLiteral("tour"), at(), tour));
        // One minute past the 24 hours allowed; the 23 hours tried above were still within them.
        now = start + 24 * 3600 * 1000LL + 60 * 1000;
        QVERIFY(cache->needsRefetch(QStringLiteral("tour"), at(), tour));
        now = start;
    }

    void forcedLoadsAndSuffixes()
    {
        MarkFetchedOptions buy;
        buy.suffix = QStringLiteral("buy");
        cache->markFetched(hosts, QStringLiteral("plans"), at(), buy);
        RefetchOptions forced;
        forced.checkServerStamp = false;
        forced.suffix = QStringLiteral("buy");
        QVERIFY(cache->needsRefetch(QStringLiteral("plans"), at(), forced)); // no maxAge: always
        forced.maxAge = 1h;
        QVERIFY(!cache->needsRefetch(QStringLiteral("plans"), at(), forced));
        // The suffix is part of the key, so the mark made for "buy" does not cover the bare word.
        QVERIFY(cache->needsRefetch(QStringLiteral("plans"), at())); // "plans" without suffix never fetched
    }

    void allLanguagesClearsEverywhere()
    {
        cache->markFetched(hosts, QStringLiteral("node_list"), at());
        MarkFetchedOptions zh;
        zh.lang = QStringLiteral("zh_hans");
        cache->markFetched(hosts, QStringLiteral("node_list"), at(), zh);
        MarkFetchedOptions all;
        all.allLanguages = true;
        // With allLanguages the call removes marks instead of setting one, so both the default
        // language and zh_hans become due again.
        cache->markFetched(hosts, QStringLiteral("node_list"), at(), all);
        QVERIFY(cache->needsRefetch(QStringLiteral("node_list"), at()));
        RefetchOptions inZh;
        inZh.lang = QStringLiteral("zh_hans");
        QVERIFY(cache->needsRefetch(QStringLiteral("node_list"), at(), inZh));
    }

    // Each holder keeps its own: nothing one marks or begins shows in another.
    void cachesAreIndependent()
    {
        FreshnessCache other;
        cache->markFetched(hosts, QStringLiteral("faq"), at());
        QVERIFY(cache->beginInFlight(QStringLiteral("config")));
        cache->applyServerStamps(QJsonObject{{QStringLiteral("faq"), now}});
        QVERIFY(!other.wasFetched(QStringLiteral("faq"), QString()));
        QVERIFY(!other.isInFlight(QStringLiteral("config")));
        QVERIFY(!other.serverStamp(QStringLiteral("faq")));
    }

    void inFlightWins()
    {
        QVERIFY(cache->beginInFlight(QStringLiteral("config")));
        QVERIFY(!cache->beginInFlight(QStringLiteral("config")));
        // The word was never fetched, yet it is not due while a request for it is open. Ending the
        // request without markFetched makes it due again.
        QVERIFY(!cache->needsRefetch(QStringLiteral("config"), at()));
        cache->endInFlight(QStringLiteral("config"));
        QVERIFY(cache->needsRefetch(QStringLiteral("config"), at()));
    }
};

VX_TEST_MAIN(FreshnessCacheTest)
#include "tst_freshness_cache.moc"
