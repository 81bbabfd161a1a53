/*
 * Drives the parser the way a connection does: the input goes to a FeedSocket in alternating small
 * and large segments, and each complete request gets an answer written back, then has its body
 * read as JSON, form fields and uploaded files before it is freed. Only one request and response
 * pair exists at a time, and an aborted request ends the run.
 */
#include "FeedSocket.h"
#include "FuzzEntries.h"

#include "httpserver/HttpRequest.h"
#include "httpserver/HttpResponse.h"

#include <QTemporaryFile>

// Feeds the input to the request parser in segments whose sizes come from the
// first byte, parsing request after request as a connection does.
int fuzzRequestParser(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static HttpServerConfig config = [] {
        HttpServerConfig c;
        c.maxRequestSize = 512;
        c.maxMultipartSize = 4096;
        return c;
    }();

    // Example: a first byte of 0x2A gives small = 0xA + 1 = 11 and large = 2 * 37 + 1 = 75, so
    // segments run 11, 75, 11, 75 and so on.
    const int small = (data[0] & 0x0f) + 1;
    const int large = (data[0] >> 4) * 37 + 1;
    const QByteArray input(reinterpret_cast<const char *>(data) + 1, int(size - 1));

    FeedSocket socket;
    HttpRequest *request = nullptr;
    HttpResponse *response = nullptr;
    int position = 0;
    int round = 0;
    bool done = false;
    while (!done) {
        // After the input runs out, one more pass still parses whatever the socket holds.
        const bool more = position < input.size();
        if (more) {
            const int segment = (round++ % 2) ? large : small;
            socket.feed(input.mid(position, segment));
            position += segment;
        }
        for (;;) {
            if (!request) {
                request = new HttpRequest(&config);
                response = new HttpResponse(&config);
            }
            // False means the request is still incomplete; it is kept and given the next segment.
            if (!request->parseRequest(&socket, response))
                break;
            response->setupFromRequest(request);
            if (response->isValid()) {
                response->prepareToSend();
                response->writeChunk(&socket);
            }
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
            // Parsing goes on within one segment while bytes remain, so pipelined requests are
            // each handled.
            if (done || socket.bytesAvailable() == 0)
                break;
        }
        if (!more)
            done = true;
    }
    delete request;
    delete response;
    return 0;
}
