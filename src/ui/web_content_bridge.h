#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace vx {

class ImageStore;
class ThemeBridge;

// What HtmlContentView needs: remote HTML made into rich text (pictures only from
// the image store) and the opening of tapped links. Read `revision` in the binding so a picture
// arriving, or a flavour change, renders again.
class WebContentBridge : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(WebContent)
    QML_SINGLETON

    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    struct Links
    {
        // A link tapped in rendered HTML (event "launch_url").
        std::function<void(const QString &)> openLink;
    };

    // images may be null: no pictures are shown.
    WebContentBridge(ThemeBridge &theme, ImageStore *images, Links links, QObject *parent = nullptr);
    static WebContentBridge *create(QQmlEngine *, QJSEngine *engine);

    int revision() const { return m_revision; }

    // overrides: selector -> CSS declarations, each replacing the base rule of its selector.
    Q_INVOKABLE QString render(const QString &html, const QVariantMap &overrides = {}, int maxImageWidth = 0,
                               int revision = 0);
    // Opens a tapped link of rendered HTML when it is a web or mail link; false when refused.
    Q_INVOKABLE bool openLink(const QString &href);
    // A remote picture's local copy ("" until it is kept; the fetch starts at the first ask).
    Q_INVOKABLE QString imageSource(const QString &url, int revision = 0);
    // Whether the picture is still being fetched (a spinner shows meanwhile).
    Q_INVOKABLE bool imageLoading(const QString &url, int revision = 0) const;

Q_SIGNALS:
    void revisionChanged();

private:
    void bump();
    // Starts fetching the picture once; false when it may not be fetched at all.
    bool request(const QUrl &url);
    friend QCoro::Task<> fetchContentImage(QPointer<WebContentBridge> bridge, QUrl url);

    ThemeBridge &m_theme;
    QPointer<ImageStore> m_images;
    Links m_links;
    QSet<QString> m_requested;   // pictures asked for once this run
    QSet<QString> m_pending;     // of those, the ones still being fetched
    int m_revision = 0;
};

} // namespace vx
