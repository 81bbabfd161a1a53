/*
 * Declares a project as a plain value: its location, details and time zone, three ids of related
 * objects, and three flags.
 */
#pragma once

#include "RestObject.h"

class RestProject : public RestObject
{
public:
    RestProject() = default;
    RestProject(QString objectType, int id, QString name, int childCount, QString address,
                QString city, QString zip, int countryId, QString details, QString timezone,
                int adminRoleId, int createdById, bool locked, bool active, bool free);

    QString toString() const override;

    QString address;
    QString city;
    QString zip;
    QString details;
    QString timezone;
    int countryId = 0;
    int adminRoleId = 0;
    int createdById = 0;
    /* All three flags start false in a default-built project, and the ids start at zero. */
    bool locked = false;
    bool active = false;
    bool free = false;
};
