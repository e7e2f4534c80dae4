#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace vx {

// One entry of the tray's context menu.
struct TrayMenuItem
{
    enum class Kind { Normal, Separator };

    int id = 0;
    Kind kind = Kind::Normal;
    QString label;
    bool disabled = false;

    friend bool operator==(const TrayMenuItem &, const TrayMenuItem &) = default;
};

// The desktop's tray icon as the tray controller drives it; the signals are the user's clicks.
class TrayBackend : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // False when the desktop shows no tray: nothing set here is seen then.
    virtual bool isAvailable() const = 0;
    // An asset path ("assets/..."); throws when the image cannot be loaded.
    virtual void setIcon(const QString &assetPath) = 0;
    virtual void setMenu(const QList<TrayMenuItem> &items) = 0;
    virtual void setToolTip(const QString &text) = 0;

Q_SIGNALS:
    void leftClicked();
    void itemClicked(int id);
};

} // namespace vx
