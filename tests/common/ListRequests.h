#pragma once

#include "FakeService.h"

#include <QStringList>

// The service's list requests since the last clear, each as its target
// after "/api/rest/" without the query's "&nritems=true".
inline QStringList listRequests(FakeService &service)
{
    QStringList targets;
    for (const FakeRequest &request : service.requests()) {
        const QString target = QString::fromUtf8(request.target);
        if (target.startsWith("/api/rest/"))
            targets << target.mid(10).remove("&nritems=true");
    }
    return targets;
}
