/*
 * Keeps a stack of open dialogs and lets coroutines wait for their answers. open() files a request
 * under a new handle and signals the change; the view reads dialogs() and reports user actions by
 * handle. Whatever closes a dialog goes through finish(), which stores the value and opens the
 * latch that result() waits on. A closed entry leaves the stack but can still be found by
 * result(). The free functions at the end build common requests and interpret answers.
 */
#include "ui/dialog_host.h"

#include "core/async.h"
#include "core/qml_instances.h"
#include "core/translation.h"

#include <QColor>
#include <QQmlEngine>

namespace vx {

// Shared by the stack, the handle map and the coroutines waiting in result(), so it outlives its
// removal from the stack.
struct DialogHost::Entry
{
    int handle = 0;
    DialogRequest request;
    // Written by finish() just before the latch opens, so it is an answer only once closed is
    // open.
    Result value;
    Latch closed;
};

DialogHost *DialogHost::create(QQmlEngine *, QJSEngine *engine)
{
    return qmlInstanceOf<DialogHost>(engine, "DialogHost");
}

// Handles count up from 1, which leaves 0 free for topHandle() to mean that none is open.
int DialogHost::open(DialogRequest request)
{
    auto entry = std::make_shared<Entry>();
    entry->handle = m_nextHandle++;
    entry->request = std::move(request);
    m_open.push_back(entry);
    m_all.insert(entry->handle, entry);
    // Signalled after both containers hold the entry, so a listener that reads dialogs() at once
    // finds the new dialog.
    Q_EMIT dialogsChanged();
    return entry->handle;
}

// Looks in m_all rather than the open stack, so a dialog that closed before the wait began still
// gives its answer. An unknown handle gives no value, just like a dialog closed without one.
QCoro::Task<DialogHost::Result> DialogHost::result(int handle)
{
    std::shared_ptr<Entry> entry = m_all.value(handle);
    if (!entry)
        co_return std::nullopt;
    co_await entry->closed.wait();
    // A copy: the task's return moves from what it is given, and other waiters read it too.
    Result value = entry->value;
    co_return value;
}

QCoro::Task<DialogHost::Result> DialogHost::show(DialogRequest request)
{
    const int handle = open(std::move(request));
    co_return co_await result(handle);
}

DialogHost::Entry *DialogHost::find(int handle) const
{
    for (const auto &e : m_open)
        if (e->handle == handle)
            return e.get();
    return nullptr;
}

bool DialogHost::isOpen(int handle) const { return find(handle) != nullptr; }
int DialogHost::count() const { return int(m_open.size()); }
int DialogHost::topHandle() const { return m_open.empty() ? 0 : m_open.back()->handle; }

QVariantList DialogHost::dialogs() const
{
    QVariantList list;
    for (const auto &e : m_open) {
        QVariantMap options = e->request.options;
        // The callback itself is not handed to the view, only the fact that there is one; the view
        // reports back through checkboxChanged(). The flag goes into a copy of the options, so the
        // stored request stays as the caller made it.
        if (e->request.onCheckboxChanged)
            options.insert(QStringLiteral("hasCheckboxHandler"), true);
        list << QVariantMap{{QStringLiteral("handle"), e->handle},
                            {QStringLiteral("view"), e->request.view},
                            {QStringLiteral("options"), options},
                            {QStringLiteral("barrierDismissible"), e->request.barrierDismissible},
                            {QStringLiteral("blocksBack"), e->request.blocksBack}};
    }
    return list;
}

// The first close wins: a second call for the same handle finds nothing in the stack and returns,
// leaving the stored answer alone and sending no signal.
void DialogHost::finish(int handle, Result value)
{
    auto it = std::find_if(m_open.begin(), m_open.end(),
                           [handle](const auto &e) { return e->handle == handle; });
    if (it == m_open.end())
        return;
    // Copied out before the erase, which invalidates the iterator.
    std::shared_ptr<Entry> entry = *it;
    m_open.erase(it);
    // The value must be in place before the latch opens, since a resumed waiter reads it straight
    // away.
    entry->value = std::move(value);
    entry->closed.open();
    Q_EMIT dialogsChanged();
}

// A valid QVariant holding false is still an answer here; only an invalid one becomes no value.
void DialogHost::close(int handle, const QVariant &value)
{
    finish(handle, value.isValid() ? Result(value) : std::nullopt);
}

void DialogHost::dismiss(int handle)
{
    finish(handle, QVariant(true));
}

bool DialogHost::confirm(int handle)
{
    Entry *entry = find(handle);
    if (!entry)
        return false;
    // A missing guard counts as agreement. A guard that refuses leaves the dialog open, so the
    // user can correct something and confirm again.
    if (entry->request.confirmGuard && !entry->request.confirmGuard())
        return false;
    finish(handle, QVariant(true));
    return true;
}

bool DialogHost::tapOutside(int handle)
{
    Entry *entry = find(handle);
    if (!entry || !entry->request.barrierDismissible)
        return false;
    finish(handle, std::nullopt);
    return true;
}

// Governed by blocksBack alone: a dialog that refuses outside taps can still be left by back
// navigation unless it sets both.
bool DialogHost::back(int handle)
{
    Entry *entry = find(handle);
    if (!entry || entry->request.blocksBack)
        return false;
    finish(handle, std::nullopt);
    return true;
}

// Acts on whichever dialog is topmost at the time of the call, and does nothing when the stack is
// empty.
void DialogHost::closeTop()
{
    if (!m_open.empty())
        finish(m_open.back()->handle, std::nullopt);
}

void DialogHost::checkboxChanged(int handle, bool value)
{
    if (Entry *entry = find(handle); entry && entry->request.onCheckboxChanged)
        entry->request.onCheckboxChanged(value);
}

DialogRequest buildConfirmDialog(const QString &title, const QStringList &body, bool withCancel,
                                 std::function<bool()> confirmGuard)
{
    DialogRequest request;
    request.view = QString::fromLatin1(kConfirmDialogView);
    request.options = {{QStringLiteral("title"), title},
                       {QStringLiteral("bodyText"), body},
                       {QStringLiteral("withCancel"), withCancel}};
    request.confirmGuard = std::move(confirmGuard);
    return request;
}

DialogRequest buildBusyDialog()
{
    DialogRequest request;
    request.view = QString::fromLatin1(kAppPopupView);
    // The dismiss button, the outside tap and back navigation are each switched off separately,
    // here and in the two flags below.
    request.options = {{QStringLiteral("header"), QVariantMap{{QStringLiteral("kind"), QStringLiteral("spinner")}}},
                       {QStringLiteral("hideDismiss"), true}};
    request.barrierDismissible = false;
    request.blocksBack = true;
    return request;
}

DialogRequest buildErrorPopup(const QString &title)
{
    DialogRequest request;
    request.view = QString::fromLatin1(kAppPopupView);
    request.options = {{QStringLiteral("header"), QVariantMap{{QStringLiteral("kind"), QStringLiteral("error")}}},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("titleColor"), QColor::fromRgba(kErrorTitleColor)}};
    return request;
}

// The type is checked first because QVariant also converts texts: the share answer "share" would
// become true and pass for a confirmation.
bool dialogConfirmed(const DialogHost::Result &answer)
{
    return answer.has_value() && answer->typeId() == QMetaType::Bool && answer->toBool();
}

// Without the type check, the true of a dismiss would be converted to the text "true".
std::optional<QString> dialogAnswerText(const DialogHost::Result &answer)
{
    if (!answer || answer->metaType().id() != QMetaType::QString)
        return std::nullopt;
    return answer->toString();
}

DialogRequest buildUpgradeOrSharePopup(const Translator &texts, const QVariantMap &header, const QVariant &titleColor,
                                       const QString &title, const QString &message,
                                       const QString &buttonKey)
{
    DialogRequest request;
    request.view = QString::fromLatin1(kAppPopupView);
    request.options = {
        {QStringLiteral("header"), header},
        {QStringLiteral("title"), title},
        {QStringLiteral("leadingMessage"), message},
        {QStringLiteral("dismissLabel"), texts.translateFirstOf({buttonKey})},
        {QStringLiteral("dismissFullWidth"), true},
        {QStringLiteral("footer"), QVariantMap{{QStringLiteral("kind"), QStringLiteral("share")},
                                               {QStringLiteral("label"), texts.translateFirstOf({QStringLiteral("share_and_earn")})}}},
    };
    // An invalid colour leaves the key out altogether, so the view is not given an empty value.
    if (titleColor.isValid())
        request.options.insert(QStringLiteral("titleColor"), titleColor);
    return request;
}

} // namespace vx
