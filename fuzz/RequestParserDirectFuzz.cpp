#include "FuzzEntries.h"

#include "httpserver/HttpRequest.h"
#include "httpserver/HttpResponse.h"

#include <QTemporaryFile>

#include <cstdlib>

// The same input form as the socket-fed target (segment sizes from the first
// byte, then the byte stream), handed to the parser without a socket or an
// answer being written. Checks that a request not yet complete takes every
// byte it is given and that completion matches the parser's state.
int fuzzRequestParserDirect(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static HttpServerConfig config = [] {
        HttpServerConfig c;
        c.maxRequestSize = 512;
        c.maxMultipartSize = 4096;
        return c;
    }();

    const int small = (data[0] & 0x0f) + 1;
    const int large = (data[0] >> 4) * 37 + 1;
    const char *input = reinterpret_cast<const char *>(data) + 1;
    const qint64 inputSize = qint64(size) - 1;

    HttpRequest *request = nullptr;
    HttpResponse *response = nullptr;
    qint64 received = 0; // bytes handed over so far
    qint64 position = 0; // bytes taken by the parser
    int round = 0;
    bool done = false;
    while (!done && received < inputSize) {
        const qint64 segment = (round++ % 2) ? large : small;
        received = qMin(inputSize, received + segment);
        while (!done && position < received) {
            if (!request) {
                request = new HttpRequest(&config);
                response = new HttpResponse(&config);
            }
            bool complete = false;
            const qint64 offered = received - position;
            const qint64 used = request->parse(input + position, offered, response, &complete);
            const bool finished = request->state() == HttpRequest::Complete ||
                    request->state() == HttpRequest::Aborted;
            if (used < 0 || used > offered || (!complete && used != offered) ||
                complete != finished)
                abort();
            position += used;
            if (!complete)
                break;
            (void)request->parseJsonBody();
            (void)request->formFields();
            for (const auto &file : request->formFiles()) {
                if (file.second.file)
                    (void)file.second.file->readAll();
            }
            done = request->state() == HttpRequest::Aborted;
            delete request;
            delete response;
            request = nullptr;
            response = nullptr;
        }
    }
    delete request;
    delete response;
    return 0;
}
