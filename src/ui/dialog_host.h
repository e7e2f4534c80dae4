#pragma once

#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/theme_flavor.h"
#include "core/translation.h"

class QQmlEngine;
class QJSEngine;

namespace vx {

inline constexpr auto kAppPopupView = "AppPopup";
inline constexpr auto kConfirmDialogView = "ConfirmDialog";
// The red of failure titles (0xAARRGGBB).
inline constexpr unsigned kErrorTitleColor = kPopupErrorInk;

// What to show: the view and its options, plus the caller's hooks that cannot travel as data.
// AppPopup options: "title", "header" ({"kind": "spinner" | "error" | "icon" | "image",
// "codePoint", "color", "size", "source"}), "leadingMessage", "lines" (texts; HTML allowed),
// "footer" ({"kind": "share", "label"}), "dismissLabel", "dismissFullWidth", "hideDismiss",
// "textAlign" (a Qt alignment, or null for start alignment), "titleColor", "checkboxValue",
// "checkboxLabel" (the checkbox row shows only with onCheckboxChanged set too).
// ConfirmDialog options: "title", "bodyText" (texts), "confirmLabel", "confirmColor",
// "cancelLabel", "withCancel".
struct DialogRequest
{
    QString view = QString::fromLatin1(kAppPopupView);
    QVariantMap options;
    bool barrierDismissible = true;  // a tap outside closes it (with no value)
    bool blocksBack = false;         // back navigation is refused
    std::function<void(bool)> onCheckboxChanged;
    std::function<bool()> confirmGuard;
};

// The modal dialogs above the root page stack. Each dialog has a handle; awaiting it
// gives true for a dismiss or confirm, the value a footer passed ("share"), or no value.
class DialogHost : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(DialogHost)
    QML_SINGLETON

    // Open dialogs, bottom first: maps with "handle", "view", "options", "barrierDismissible".
    Q_PROPERTY(QVariantList dialogs READ dialogs NOTIFY dialogsChanged)

public:
    using Result = std::optional<QVariant>;

    // No default constructor: QML would build a copy of its own instead of asking create().
    explicit DialogHost(QObject *parent) : QObject(parent) {}
    // The root's dialog host, for QML.
    static DialogHost *create(QQmlEngine *, QJSEngine *engine);

    int open(DialogRequest request);
    // Completes when the dialog closes (at once when it already has).
    QCoro::Task<Result> result(int handle);
    // Opens and awaits.
    QCoro::Task<Result> show(DialogRequest request);

    Q_INVOKABLE bool isOpen(int handle) const;
    int count() const;
    int topHandle() const;  // 0 when none is open
    QVariantList dialogs() const;

    // Closes with a value; an invalid QVariant means no value.
    Q_INVOKABLE void close(int handle, const QVariant &value = QVariant());
    // The dismiss button: closes with true.
    Q_INVOKABLE void dismiss(int handle);
    // The confirm button: asks the guard first; closes with true only when it agrees.
    Q_INVOKABLE bool confirm(int handle);
    // A tap outside the dialog; refused unless the dialog allows it.
    Q_INVOKABLE bool tapOutside(int handle);
    // Back navigation (Escape); refused for dialogs that block it.
    Q_INVOKABLE bool back(int handle);
    // Pops the topmost dialog once, with no value (how a busy dialog is closed).
    Q_INVOKABLE void closeTop();
    Q_INVOKABLE void checkboxChanged(int handle, bool value);
    // A link pressed inside a dialog's text; its opener listens.
    Q_INVOKABLE void openLink(const QString &link) { Q_EMIT linkActivated(link); }

Q_SIGNALS:
    void dialogsChanged();
    void linkActivated(const QString &link);

private:
    struct Entry;
    Entry *find(int handle) const;
    void finish(int handle, Result value);

    std::vector<std::shared_ptr<Entry>> m_open;
    QHash<int, std::shared_ptr<Entry>> m_all;  // kept until awaited or replaced
    int m_nextHandle = 1;
};

// The yes-or-no dialog; every caller states whether it has a cancel button.
DialogRequest buildConfirmDialog(const QString &title, const QStringList &body, bool withCancel,
                                 std::function<bool()> confirmGuard = {});
// A progress popup nobody can close but its caller (closeTop once the work ends).
DialogRequest buildBusyDialog();
// A failure popup: the brand error header and the title in the failure red.
DialogRequest buildErrorPopup(const QString &title);
// Whether a dialog closed through its dismiss or confirm button (true), not otherwise.
bool dialogConfirmed(const DialogHost::Result &answer);
// The text a dialog closed with; none for any other answer.
std::optional<QString> dialogAnswerText(const DialogHost::Result &answer);
// The prompt whose full-width button leads to the store (true) and whose second button
// leads to sharing ("share"). header: a header description as AppPopup takes it.
DialogRequest buildUpgradeOrSharePopup(const Translator &texts, const QVariantMap &header, const QVariant &titleColor,
                                       const QString &title, const QString &message,
                                       const QString &buttonKey);
// The value the share button closes with.
inline constexpr auto kShareAnswer = "share";

} // namespace vx
