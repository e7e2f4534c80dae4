#pragma once

namespace vx {

// Whether a page of the view tree is on screen: failures and popups need one to be shown on.
class PagePresence
{
public:
    virtual ~PagePresence() = default;
    virtual bool pageOnScreen() const = 0;
};

// The answer as last told. The composition root builds it before the router (the services below
// the router ask it) and follows the router's page stack with it.
class PageOnScreen final : public PagePresence
{
public:
    bool pageOnScreen() const override { return m_onScreen; }
    void setPageOnScreen(bool onScreen) { m_onScreen = onScreen; }

private:
    bool m_onScreen = false;
};

} // namespace vx
