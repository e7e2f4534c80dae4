#pragma once

#include <QObject>

namespace vx {

class ApiClient : public QObject
{
    Q_OBJECT

public:
    explicit ApiClient(QObject *parent = nullptr);
};

} // namespace vx
