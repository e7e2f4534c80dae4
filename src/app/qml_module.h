#pragma once

class QQmlEngine;

namespace vx {

// Registers the client's QML module (types and files) with an engine.
void prepareQmlEngine(QQmlEngine &engine);

} // namespace vx
