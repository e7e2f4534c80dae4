#include "api/api_client.h"

namespace vx {

ApiClient::ApiClient(QObject *parent)
    : QObject(parent)
{
}

} // namespace vx
