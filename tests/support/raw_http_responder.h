#pragma once

#include "support/recording_http_server.h"

namespace vx::test {

// Answers every request with exactly the given bytes (status line, headers and body as
// written), then closes: for reason phrases, charsets and bodies that must be byte-exact.
class RawHttpResponder : public RecordingHttpServer
{
    Q_OBJECT

public:
    explicit RawHttpResponder(QObject *parent = nullptr);

    void setResponse(const QByteArray &bytes);
    // A full answer from its parts, with Content-Length and Connection: close added.
    static QByteArray response(int status, const QByteArray &reason, const QByteArray &contentType,
                               const QByteArray &body);
};

} // namespace vx::test
