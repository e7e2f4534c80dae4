// The configured menus (app bar, side menu sections, contact tiles): the configuration's JSON
// text normalised item by item, as the three menus load it.
#include "harness.h"

#include "content/menu_model.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

using namespace vx;

namespace {

// A user of one platform word; contact links configured; the version range check by its bounds.
class Surroundings final : public MenuSurroundings
{
public:
    std::optional<QString> configText(const QString &key) const override
    {
        // Matching by substring gives every key that contains either word a link with a
        // placeholder still to be filled; other keys count as not configured.
        if (key.contains(QLatin1String("telegram")) || key.contains(QLatin1String("email")))
            return QStringLiteral("https://127.0.0.1/{{lang}}");
        return std::nullopt;
    }
    bool reviewMode() const override { return false; }
    QString fillPlaceholders(const QString &text) const override
    {
        return QString(text).replace(QStringLiteral("{{lang}}"), QStringLiteral("en"));
    }
    bool isAudienceMatch(const QVariant &word) const override { return word.toString() == QLatin1String("linux"); }
    bool isVersionOutOfRange(const QString &maxVersion, const QString &minVersion) const override
    {
        // Compared as text, not as versions: a maximum of "0" or a minimum of "999" is out of
        // range, while "1.0" to "2.0" passes.
        return maxVersion == QLatin1String("0") || minVersion == QLatin1String("999");
    }
    bool altFlavor() const override { return false; }
    const Translator &texts() const override { return m_texts; }

private:
    fuzz::KeyTexts m_texts;
};

class Links final : public MenuLinkCheck
{
public:
    QCoro::Task<bool> canOpenLink(QString link) override
    {
        const QUrl url(link);
        co_return url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
    }
};

void checkItems(const QVariantList &items, const char *menu)
{
    for (const QVariant &value : items) {
        const QVariantMap item = value.toMap();
        if (value.typeId() != QMetaType::QVariantMap)
            fuzz::fail(QStringLiteral("a %1 item is no map").arg(QLatin1String(menu)));
        // Only a real boolean true counts as excluded; a text such as "true" passes this check.
        const QVariant excluded = item.value(QLatin1String(menukey::kExcluded));
        if (excluded.typeId() == QMetaType::Bool && excluded.toBool())
            fuzz::fail(QStringLiteral("an excluded %1 item is kept").arg(QLatin1String(menu)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz::textOf(data, size);
    static const Surroundings around;
    static Links links;
    // A new model for each input keeps the lists of one input out of the next.
    MenuModel menus(around, links);
    // waitFor() runs each load to its end, so the lists read below are complete.
    QCoro::waitFor(menus.loadAppBarMenus(text));
    QCoro::waitFor(menus.loadMenuRegions(text));
    QCoro::waitFor(menus.loadContactMenus(text));
    checkItems(menus.appBarMenuItems(), "app bar");
    checkItems(menus.contactMenuItems(), "contact");
    // Side menu items lie one level deeper, in a list per section, so each section is unpacked
    // before the check.
    for (const QVariant &section : menus.sideMenuSections())
        checkItems(section.toList(), "side menu");
    return 0;
}
