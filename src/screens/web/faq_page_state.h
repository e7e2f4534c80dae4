#pragma once

#include "ui/page_state.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vx {

class ContentFeeds;
class ContentLinks;
class LocaleModel;

// Configuration key of the link behind the FAQ page's more button.
inline constexpr auto kConfigFaqLink = "faq_link";
inline constexpr auto kEventLaunchUrlFaq = "launch_url_faq";
inline constexpr auto kEventLaunchUrlFaqMore = "launch_url_faq_more";

// The FAQ page: the questions of the current language by category, each expandable to its answer
// and link buttons. Opened with a title, the matching questions start expanded.
class FaqPageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // [{"name", "items": [{"title", "answer", "links": [{"title", "uri"}], "expanded"}]}]
    Q_PROPERTY(QVariantList categories READ categories NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(bool moreVisible READ moreVisible NOTIFY changed)
    Q_PROPERTY(QString moreLabel READ moreLabel NOTIFY changed)

public:
    FaqPageState(ContentFeeds &feeds, LocaleModel &locale, ContentLinks &links,
                 std::function<QString(const QString &key)> configText, QString title, bool contain,
                 QObject *parent = nullptr);
    using Takes = PagePorts<ContentFeeds &, LocaleModel &, ContentLinks &,
                            const std::function<QString(const QString &key)> &>;
    // args: "title" (text or none) and "contain".
    FaqPageState(ContentFeeds &feeds, LocaleModel &locale, ContentLinks &links,
                 const std::function<QString(const QString &key)> &configText, const QVariantMap &args,
                 QObject *parent = nullptr);

    bool loading() const;
    QVariantList categories() const;
    bool empty() const;
    bool moreVisible() const { return m_moreAllowed && !moreLabel().isEmpty(); }
    QString moreLabel() const;

    Q_INVOKABLE void setExpanded(int category, int item, bool expanded);
    // A forced load, even when the server announced nothing new.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void openMore();
    Q_INVOKABLE void openLink(const QString &uri);

Q_SIGNALS:
    void changed();

protected:
    void onStart() override;

private:
    ContentFeeds &m_feeds;
    LocaleModel &m_locale;
    ContentLinks &m_links;
    std::function<QString(const QString &)> m_configText;
    QString m_title;
    bool m_contain = false;
    bool m_moreAllowed = false;
    bool m_loaded = false;
};

} // namespace vx
