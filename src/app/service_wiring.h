#pragma once

namespace vx {

class AccessModel;
class NodeService;
class StoreModel;
class UserModel;

// Connects the hooks that modules leave for each other to the real services:
// the configuration's fan-out, the API client's environment, the tunnel's
// country settings and the statics' lookups. Called once right after the
// services are registered; calling it again changes nothing.
void installServiceHooks();

// The domain models, built once from the registered lower services at first use and kept for
// the life of the process, with the collaborators the shell gives them.
class DomainModels
{
public:
    virtual ~DomainModels() = default;
    virtual UserModel &user() = 0;
    virtual NodeService &nodes() = 0;
    virtual StoreModel &store() = 0;
    virtual AccessModel &access() = 0;
};
DomainModels &domainModels();

} // namespace vx
