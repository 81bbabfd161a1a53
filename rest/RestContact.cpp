#include "RestContact.h"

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
