#include "support/test_main.h"

#include "app/asset_images.h"

#include <QFile>
#include <QTemporaryDir>

using namespace vx;

// Images read with the format their names give: the same pixels as Qt's own reading.
class TestAssetImages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheSamePixels_data()
    {
        QTest::addColumn<QString>("asset");
        QTest::newRow("png") << QStringLiteral("assets/images/alias/pirn/logo.png");
        QTest::newRow("jpeg") << QStringLiteral("assets/images/themes/velmorix/background_plain.jpg");
    }
    void readsTheSamePixels()
    {
        QFETCH(QString, asset);
        const QImage expected(QStringLiteral(":/") + asset);
        QVERIFY(!expected.isNull());
        QCOMPARE(readImageFile(QStringLiteral(":/") + asset), expected);

        AssetImageProvider provider;
        QSize size;
        const QImage served = provider.requestImage(asset, &size, QSize());
        QCOMPARE(served, expected);
        QCOMPARE(size, expected.size());
    }

    // A name that gives the wrong format, or none, still reads by the file's content.
    void namesThatMisleadAreDetected_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("png named jpg") << QStringLiteral("logo.jpg");
        QTest::newRow("no suffix") << QStringLiteral("logo");
    }
    void namesThatMisleadAreDetected()
    {
        QFETCH(QString, fileName);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        QVERIFY(QFile::copy(QStringLiteral(":/assets/images/alias/pirn/logo.png"), path));
        QCOMPARE(readImageFile(path), QImage(QStringLiteral(":/assets/images/alias/pirn/logo.png")));
    }

    // A small image asked twice (the view, then the start page measuring its logo) is decoded
    // once; a large one is not kept, and the oldest small one makes room for a new one.
    void keepsRecentSmallImages()
    {
        AssetImageProvider provider;
        const QString logo = QStringLiteral("assets/images/alias/pirn/logo.png");
        const QString background = QStringLiteral("assets/images/themes/velmorix/background_plain.jpg");
        const QImage first = provider.image(logo);
        QVERIFY(!first.isNull());
        QCOMPARE(provider.requestImage(logo, nullptr, QSize()).cacheKey(), first.cacheKey());

        const QImage large = provider.image(background);
        QVERIFY(qint64(large.width()) * large.height() > AssetImageProvider::keptPixelLimit);
        QVERIFY(provider.image(background).cacheKey() != large.cacheKey());

        const QStringList others{QStringLiteral("assets/images/alias/sorvek/logo.png"),
                                 QStringLiteral("assets/images/alias/pirn/icon.png"),
                                 QStringLiteral("assets/images/alias/sorvek/icon.png"),
                                 QStringLiteral("assets/images/themes/velmorix/loading.png")};
        QCOMPARE(others.size(), AssetImageProvider::keptImages);
        for (const QString &other : others)
            QVERIFY(!provider.image(other).isNull());
        const QImage again = provider.image(logo);
        QCOMPARE(again, first);
        QVERIFY(again.cacheKey() != first.cacheKey());
    }

    void missingAssetIsEmpty()
    {
        AssetImageProvider provider;
        QSize size(5, 5);
        QVERIFY(provider.requestImage(QStringLiteral("assets/none.png"), &size, QSize()).isNull());
        QVERIFY(size.isEmpty());
    }
};

VX_TEST_MAIN(TestAssetImages)
#include "tst_asset_images.moc"
