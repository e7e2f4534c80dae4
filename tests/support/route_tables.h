#pragma once

#include "app/app_routes.h"
#include "ui/route_table.h"
#include "ui/sign_in_state.h"

namespace vx::test {

// Page makers for a router whose pages are never shown: asking one for a page is a test fault.
class NoPageMakers final : public AppPageMakers
{
public:
    StartPageMaker &start() override;
    HomePageMaker &home() override;
    NodePagesMaker &nodes() override;
    AccountPageMaker &account() override;
    MenuPageMaker &menus() override;
    SettingsPageMaker &settings() override;
    SharePageMaker &share() override;
    AboutPageMaker &about() override;
    StorePageMaker &store() override;
    WebPageMaker &web() override;
};

// A router's view of the account, set by the test.
class FakeSignIn final : public SignInState
{
public:
    bool isAccountValid() const override { return signedIn; }
    bool signedIn = false;
};

// The client's route table, for routers whose pages are never shown.
const RouteTable &appRoutesWithoutPages();

} // namespace vx::test
