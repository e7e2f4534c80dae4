#pragma once

namespace vx {

// Whether a page of the view tree is on screen: failures and popups need one to be shown on.
class PagePresence
{
public:
    virtual ~PagePresence() = default;
    virtual bool pageOnScreen() const = 0;
};

} // namespace vx
