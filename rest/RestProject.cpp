/*
 * Builds a project and prints each of its fields in a fixed multi-line layout for the log.
 */
#include "RestProject.h"

namespace {
// Spells a flag out as true or false, whereas RestFormField prints 1 or 0.
QString flagText(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

// Unlike the form types here, a project takes its child count from the caller instead of passing
// zero.
RestProject::RestProject(QString objectType, int id, QString name, int childCount, QString address,
                         QString city, QString zip, int countryId, QString details,
                         QString timezone, int adminRoleId, int createdById, bool locked,
                         bool active, bool free)
    : RestObject(std::move(objectType), id, std::move(name), childCount),
      address(std::move(address)), city(std::move(city)), zip(std::move(zip)),
      details(std::move(details)), timezone(std::move(timezone)), countryId(countryId),
      adminRoleId(adminRoleId), createdById(createdById), locked(locked), active(active), free(free)
{ }

QString RestProject::toString() const
{
    // Keeps the base layout and its Childcount line, then adds one labelled line per field and
    // ends with a line feed; for example, a locked, inactive project prints "IsLocked: true" and
    // "IsActive: false".
    return baseText() + QStringLiteral("\nChildcount: ") + QString::number(childCount) +
            QStringLiteral("\nAddress: ") + address + QStringLiteral("\nCity: ") + city +
            QStringLiteral("\nZip: ") + zip + QStringLiteral("\nCountryID: ") +
            QString::number(countryId) + QStringLiteral("\nDetails: ") + details +
            QStringLiteral("\nTimezone: ") + timezone + QStringLiteral("\nAdminRoleID: ") +
            QString::number(adminRoleId) + QStringLiteral("\nCreatedByID: ") +
            QString::number(createdById) + QStringLiteral("\nIsLocked: ") + flagText(locked) +
            QStringLiteral("\nIsActive: ") + flagText(active) + QStringLiteral("\nIsFree: ") +
            flagText(free) + QLatin1Char('\n');
}
