#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <chrono>

#include <qcoro/qcorotask.h>

#include "core/translation.h"
#include "core/storage_keys.h"

namespace vx {

class StartupPageState;
class PreferenceStore;
class Clock;
struct StartupWork;


// The last stage of the start page: the privacy consent (asked again until given), the
// notification permission, the host failure report, the hand-over to the router and the
// clean-up. Runs at most once per start page.
QCoro::Task<> finishStartup(StartupPageState *state, QVariantList hostErrors);
// What an answer leads to before the consent is asked again or the start goes on.
QCoro::Task<> onStartupPrivacyAnswer(const StartupWork &work, bool agreed);
// Deletes a file, retrying 1 s apart (at most retries + 1 attempts) while access is denied.
// Never throws.
QCoro::Task<> deleteFileWithRetries(Clock &clock, QString path, int retries = 5);
// Removes the preference when the key is not in the keep list.
void removeUnlistedPreference(PreferenceStore &preferences, const QString &key);
// The app-word file: <support folder or documents folder>/<appWord>.json.
QString appWordFilePath();

} // namespace vx
