#pragma once

#include "core/async.h"
#include "core/translation.h"
#include "content/menu_model.h"
#include "screens/menu/menu_page_maker.h"
#include "screens/menu/menu_pages.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>

namespace vx::test {

// Texts: the key itself unless given.
class KeyTexts final : public Translator
{
public:
    QHash<QString, QString> texts;
    QString language() const override { return QStringLiteral("en"); }
    QString translate(const QString &key, const TrOptions & = {}) const override { return texts.value(key, key); }
    QString translateFirstOf(const QStringList &keys, const TrOptions &options = {}) const override
    {
        return keys.isEmpty() ? QString() : translate(keys.first(), options);
    }
};

// The surroundings as a test sets them: configuration, audience words that pass, versions out
// of range (by "max|min"), placeholders filled from a table.
class FakeMenuSurroundings final : public MenuSurroundings
{
public:
    QHash<QString, QString> config;
    bool review = false;
    bool alt = false;
    QSet<QString> matchingWords{QStringLiteral("macos")};
    QSet<QString> versionsOut;
    QHash<QString, QString> placeholders;
    KeyTexts keyTexts;

    std::optional<QString> configText(const QString &key) const override
    {
        if (!config.contains(key))
            return std::nullopt;
        return config.value(key);
    }
    bool reviewMode() const override { return review; }
    QString fillPlaceholders(const QString &text) const override
    {
        QString filled = text;
        for (auto it = placeholders.cbegin(); it != placeholders.cend(); ++it)
            filled.replace(QStringLiteral("{{") + it.key() + QStringLiteral("}}"), it.value());
        return filled;
    }
    bool isAudienceMatch(const QVariant &word) const override { return matchingWords.contains(word.toString()); }
    bool isVersionOutOfRange(const QString &maxVersion, const QString &minVersion) const override
    {
        return versionsOut.contains(maxVersion + QLatin1Char('|') + minVersion);
    }
    bool altFlavor() const override { return alt; }
    const Translator &texts() const override { return keyTexts; }
};

// Links that open: those listed; each check may be held until the test releases it.
class FakeMenuLinks final : public MenuLinkCheck
{
public:
    QSet<QString> openable;
    QStringList checked;
    std::shared_ptr<Latch> hold;
    QCoro::Task<bool> canOpenLink(QString link) override
    {
        checked << link;
        if (const std::shared_ptr<Latch> gate = hold)
            co_await gate->wait();
        co_return openable.contains(link);
    }
};

// The session and the dispatcher: the account's validity as set, dispatches as "route" or
// "route replace" lines, the pages whose tour was asked for.
class FakeMenuRoles final : public QObject, public MenuSession, public MenuNavigation
{
    Q_OBJECT
public:
    bool valid = false;
    QStringList dispatched;
    bool isAccountValid() const override { return valid; }
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override
    {
        return connect(this, &FakeMenuRoles::changed, context, std::move(listener));
    }
    QSet<QString> missingPages;
    void dispatchAction(const QString &route, bool replace) override
    {
        dispatched << (replace ? route + QStringLiteral(" replace") : route);
    }
    bool leadsSomewhere(const QString &route) const override { return !missingPages.contains(route); }
    QStringList tours;
    void showPageTour(const QString &page) override { tours << page; }
    void setValid(bool value)
    {
        valid = value;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();
};

// The menu pages over the fakes above, for views loaded without the client.
class FakeMenuPages final : public MenuPageMaker
{
public:
    FakeMenuSurroundings around;
    FakeMenuLinks links;
    FakeMenuRoles roles;
    MenuModel menus{around, links};

    const MenuPagePorts bundle{menus, roles, roles, around};

    const MenuPagePorts *ports() const override { return &bundle; }
};

} // namespace vx::test
