#pragma once

#include "screens/home/home_ports.h"
#include "ui/action_dispatcher.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

// Configuration keys and events of the home screen's notices.
inline constexpr auto kConfigHomeNoticeBar = "home_notice_bar";
inline constexpr auto kConfigHomeNoticeBarLink = "home_notice_bar_link";
inline constexpr auto kConfigHomePopupLink = "home_popup_link";
inline constexpr auto kEventHomeNoticeBar = "launch_url_home_notice_bar";
inline constexpr auto kEventHomePopup = "launch_url_home_notice";

// The home screen's backend notices: the scrolling notice bar and the home popup, shown after
// the first frame and on returns to the home page, at most the configured number of times per
// text. One popup at a time, whichever home page opened it: an occasion while one is open shows
// nothing more. The count lives in the records, so every home page sees the same.
class HomeNotices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home screen's state makes its notices")

    Q_PROPERTY(QString noticeText READ noticeText NOTIFY noticeChanged)
    // The bar has a text and was not hidden.
    Q_PROPERTY(bool noticeShown READ noticeShown NOTIFY noticeChanged)
    Q_PROPERTY(bool popupOpen READ popupOpen NOTIFY popupChanged)
    Q_PROPERTY(int displayCount READ displayCount NOTIFY popupChanged)
    Q_PROPERTY(bool notShowAgain READ notShowAgain WRITE setNotShowAgain NOTIFY popupChanged)

public:
    struct Ports
    {
        HomeConfig &config;
        HomeNoticeRecords &records;
        HomeLinks &links;
        HomeDialogs &dialogs;
    };

    explicit HomeNotices(Ports ports, QObject *parent = nullptr);
    ~HomeNotices() override;

    QString noticeText() const;
    bool noticeShown() const;
    bool popupOpen() const;
    int displayCount() const { return m_p.records.popupCount(); }
    bool notShowAgain() const { return m_popup->notShowAgain; }
    void setNotShowAgain(bool value);

    // A press on the bar: its configured link, when there is one.
    Q_INVOKABLE void openNoticeLink();

    // The popup check. alreadyShown: whether the popup was open when the app came back; without
    // it, whether the text has been closed as often as the limit allows.
    QCoro::Task<> showHomePopup(std::optional<bool> alreadyShown = std::nullopt);
    // Started and left to run.
    void startHomePopup(std::optional<bool> alreadyShown = std::nullopt);

    // The page is gone: no popup opens from here on.
    void dispose();

Q_SIGNALS:
    void noticeChanged();
    void popupChanged();

private:
    QString configText(const char *key) const;

    // The popup's state, shared with a popup that may outlive the page.
    struct Popup
    {
        bool open = false;
        bool notShowAgain = false;
    };

    Ports m_p;
    bool m_disposed = false;
    std::shared_ptr<Popup> m_popup = std::make_shared<Popup>();
};

} // namespace vx
