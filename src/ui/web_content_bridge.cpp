/*
 * Turns remote HTML into themed rich text with pictures from the image store, and passes tapped
 * links on. Rendering and imageSource both go through request(), whose first ask for a picture
 * starts a detached fetch. When the fetch ends or the store reports a requested picture, the
 * revision rises, bindings that read it run again, and the repeated ask can find the local file.
 */
#include "ui/web_content_bridge.h"

#include "ui/theme_bridge.h"
#include "content/html_renderer.h"
#include "core/async.h"
#include "core/qml_instances.h"
#include "platform/image_store.h"

#include <QImageReader>
#include <QPointer>

namespace vx {

QCoro::Task<> fetchContentImage(QPointer<WebContentBridge> bridge, QUrl url)
{
    ImageStore *store = bridge ? bridge->m_images.data() : nullptr;
    if (!store)
        co_return;
    co_await store->precache(url);
    // The bridge can be destroyed during the fetch; the QPointer is then null and its members must
    // not be touched.
    if (!bridge)
        co_return;
    // Removed whether or not the picture was kept, so the spinner ends on failure too. The key
    // stays in m_requested, so this bridge does not fetch it again.
    bridge->m_pending.remove(url.toString());
    bridge->bump();
}

WebContentBridge::WebContentBridge(ThemeBridge &theme, ImageStore *images, Links links, QObject *parent)
    : QObject(parent), m_theme(theme), m_images(images), m_links(std::move(links))
{
    connect(&theme, &ThemeBridge::flavorChanged, this, &WebContentBridge::bump);
    if (images)
        connect(images, &ImageStore::stored, this, [this](const QUrl &url) {
            if (m_requested.contains(url.toString()))
                bump();
        });
}

bool WebContentBridge::request(const QUrl &url)
{
    if (!m_images || !m_images->isFetchable(url))
        return false;
    const QString key = url.toString();
    if (!m_requested.contains(key) && !m_images->contains(url)) {
        m_requested.insert(key);
        // Marked before the start: a fetch that finishes without suspending removes the key at
        // once, and a later insert would leave it pending forever.
        m_pending.insert(key);
        startDetached(fetchContentImage(this, url));
    }
    return true;
}

WebContentBridge *WebContentBridge::create(QQmlEngine *, QJSEngine *engine)
{
    return qmlInstanceOf<WebContentBridge>(engine, "WebContent");
}

void WebContentBridge::bump()
{
    ++m_revision;
    Q_EMIT revisionChanged();
}

QString WebContentBridge::render(const QString &html, const QVariantMap &overrides, int maxImageWidth, int)
{
    const QColor primary = m_theme.cardAccentColor();
    // The third colour mixes 20% of the accent with 80% white: a channel of 0.5 becomes 0.5 * 0.2
    // + 0.8 = 0.9.
    ContentThemeColors colors{primary, primary.darker(160), QColor::fromRgbF(
        primary.redF() * 0.2f + 0.8f, primary.greenF() * 0.2f + 0.8f, primary.blueF() * 0.2f + 0.8f)};
    StyleRules extra;
    for (auto it = overrides.constBegin(); it != overrides.constEnd(); ++it)
        extra.append({it.key(), it.value().toString()});

    ContentRenderOptions options;
    options.sheet = mergeStyleRules(contentStyleSheet(colors), extra);
    options.maxImageWidth = maxImageWidth;
    if (m_images) {
        options.images = [this](const QUrl &remote) -> ContentImage {
            if (!request(remote) || !m_images->contains(remote))
                return {};
            const QUrl local = m_images->localUrl(remote);
            return {local.toString(), QImageReader(local.toLocalFile()).size()};
        };
    }
    return renderContentHtml(html, options);
}

bool WebContentBridge::openLink(const QString &href)
{
    if (!isOpenableContentLink(href) || !m_links.openLink)
        return false;
    m_links.openLink(href.trimmed());
    return true;
}

QString WebContentBridge::imageSource(const QString &url, int)
{
    const QUrl remote(url);
    if (url.isEmpty() || !request(remote) || !m_images->contains(remote))
        return {};
    return m_images->localUrl(remote).toString();
}

bool WebContentBridge::imageLoading(const QString &url, int) const
{
    // Goes through QUrl so that the text matches the key request() stored.
    return m_pending.contains(QUrl(url).toString());
}

} // namespace vx
