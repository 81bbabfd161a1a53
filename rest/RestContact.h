#pragma once

#include <QList>
#include <QString>

// A person known to the service.
class RestContact
{
public:
    RestContact() = default;
    RestContact(int id, QString firstName, QString lastName, QString address, QString city,
                QString zip, QString state, int countryId, QString phone, QString fax,
                QString mobile, QString email, QString function, int organizationId, bool isAdmin);

    QString objectType;
    QString firstName;
    QString lastName;
    QString address;
    QString city;
    QString zip;
    QString state;
    QString phone;
    QString fax;
    QString mobile;
    QString email;
    QString function;
    int id = 0;
    int countryId = 0;
    int organizationId = 0;
    bool isAdmin = false;
};

namespace Utils {
// "Last, First", or whichever of the two is set.
QString contactName(const RestContact &contact);
// The contacts' names joined by "; ", empty names included.
QString contactNames(const QList<RestContact> &contacts);
} // namespace Utils
