#pragma once

#include <QMetaType>
#include <QString>

namespace Utils {

// Progress of one upload or download list entry. Workers only handle QUEUED
// entries; list builders start every entry at NONE.
enum MODELSTATUS { NONE = 0, SUCCESS = 1, QUEUED = 2, FAILED = 3, UNSELECTED = 4 };

} // namespace Utils

// State of one list entry: a MODELSTATUS code and the text for the user.
// Built without arguments it is QUEUED with no text.
class ModelItemStatus
{
public:
    ModelItemStatus() = default;
    ModelItemStatus(int status, QString message) : status(status), message(std::move(message)) { }

    bool operator==(const ModelItemStatus &other) const
    {
        return status == other.status && message == other.message;
    }
    bool operator!=(const ModelItemStatus &other) const { return !(*this == other); }

    int status = Utils::MODELSTATUS::QUEUED;
    QString message;
};

Q_DECLARE_METATYPE(Utils::MODELSTATUS)
Q_DECLARE_METATYPE(ModelItemStatus)
