#include "core/secure_storage.h"

namespace vx {

SecureStorage::~SecureStorage() = default;

} // namespace vx
