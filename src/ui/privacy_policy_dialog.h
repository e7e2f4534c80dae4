#pragma once

#include <qcoro/qcorotask.h>

namespace vx {

class DialogHost;
class Translator;

// The consent dialog; completes with its answer (true: agreed).
QCoro::Task<bool> showPrivacyPolicyDialog(const Translator &texts, DialogHost &dialogs);

} // namespace vx
