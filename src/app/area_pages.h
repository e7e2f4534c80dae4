#pragma once

#include "ui/page_state.h"

#include <QJSEngine>
#include <QVariantMap>

#include <tuple>
#include <type_traits>

namespace vx {

// Builds a page state from its area's bundle of collaborators (a tuple of references): each
// port its `Takes` names is picked by type, the route's arguments go in when its constructor
// takes them, the owner last.
template <class State, class Bundle, class... Ports>
State *buildPageState(const Bundle &ports, const QVariantMap &arguments, QObject *owner, PagePorts<Ports...>)
{
    if constexpr (std::is_constructible_v<State, Ports..., const QVariantMap &, QObject *>)
        return new State(std::get<Ports>(ports)..., arguments, owner);
    else
        return new State(std::get<Ports>(ports)..., owner);
}

template <class State, class Bundle, class Struct, class... Ports>
State *buildPageState(const Bundle &ports, const QVariantMap &arguments, QObject *owner,
                      PagePortsIn<Struct, Ports...>)
{
    if constexpr (std::is_constructible_v<State, Struct, const QVariantMap &, QObject *>)
        return new State(Struct{std::get<Ports>(ports)...}, arguments, owner);
    else
        return new State(Struct{std::get<Ports>(ports)...}, owner);
}

// The state of State's page from its area's maker: null while the maker has no bundle (the
// pages then show without their states). An area whose views keep their states (kStatesKeptByView)
// leaves them to their owners, not to the QML engine.
template <class State, class Maker>
State *makeAreaPage(Maker &maker, const QVariantMap &arguments, QObject *owner)
{
    const auto *ports = maker.ports();
    if (!ports)
        return nullptr;
    State *state = buildPageState<State>(*ports, arguments, owner, typename State::Takes{});
    if constexpr (Maker::kStatesKeptByView)
        QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

} // namespace vx
