#pragma once

namespace vx {

// Whether a page of the app is on screen: work that shows or reloads what a
// page displays waits for one (a background run shows none).
class PageOnScreen
{
public:
    virtual ~PageOnScreen() = default;
    virtual bool pageOnScreen() const = 0;
};

} // namespace vx
