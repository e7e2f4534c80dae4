#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace vx {

// One account of raw secure key-value storage. Values reach it already
// encrypted by the app cipher; the functions in secure_store.h are the API
// the rest of the client uses. Implementations never throw.
class SecureStorage
{
public:
    enum class Status {
        Ok,
        NotFound,
        // Permission refused: the only failure the callers retry.
        AccessDenied,
        Failed,
    };
    struct ReadResult
    {
        Status status = Status::Failed;
        QString value;
    };

    virtual ~SecureStorage();

    virtual QString account() const = 0;
    virtual QCoro::Task<ReadResult> read(const QString &key) = 0;
    // Replaces the value of key in one step.
    virtual QCoro::Task<Status> write(const QString &key, const QString &value) = 0;
    // A key that is already absent counts as removed (Ok).
    virtual QCoro::Task<Status> remove(const QString &key) = 0;
};

} // namespace vx
