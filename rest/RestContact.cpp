/*
 * Builds contact records and turns them into display names. contactName picks the "Last, First"
 * form, or the one part that is set, from trimmed names, and contactNames applies it to a list and
 * joins the results. The constructor copies each argument into the field of the same name. It
 * leaves objectType at its default.
 */
#include "RestContact.h"

#include <QStringList>

// Parameters are moved into the fields, so callers passing temporaries avoid a copy.
RestContact::RestContact(int id, QString firstName, QString lastName, QString address, QString city,
                         QString zip, QString state, int countryId, QString phone, QString fax,
                         QString mobile, QString email, QString function, int organizationId,
                         bool isAdmin)
    : firstName(std::move(firstName)), lastName(std::move(lastName)), address(std::move(address)),
      city(std::move(city)), zip(std::move(zip)), state(std::move(state)), phone(std::move(phone)),
      fax(std::move(fax)), mobile(std::move(mobile)), email(std::move(email)),
      function(std::move(function)), id(id), countryId(countryId), organizationId(organizationId),
      isAdmin(isAdmin)
{ }

namespace Utils {

QString contactName(const RestContact &contact)
{
    // Trimming first means a name of only spaces counts as empty. For example, lastName "  " and
    // firstName " Ann " give "Ann".
    const QString last = contact.lastName.trimmed();
    const QString first = contact.firstName.trimmed();
    // When both parts are empty this returns the empty first name, so the result is "".
    if (last.isEmpty())
        return first;
    if (first.isEmpty())
        return last;
    // Example: firstName "Ann", lastName "Lee" gives "Lee, Ann".
    return last + QStringLiteral(", ") + first;
}

QString contactNames(const QList<RestContact> &contacts)
{
    QStringList names;
    names.reserve(contacts.size());
    for (const RestContact &contact : contacts)
        names << contactName(contact);
    // An empty list gives "". Two contacts "Lee, Ann" and "Bo" give "Lee, Ann; Bo".
    return names.join(QStringLiteral("; "));
}

} // namespace Utils
