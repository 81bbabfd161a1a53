/*
 * Holds a status's id, name and sequence, with getters and setters that read and write the public
 * fields directly.
 */
#pragma once

#include <QString>

// One document status of a project.
class RestDocumentStatus
{
public:
    RestDocumentStatus() = default;
    // The initializer list follows declaration order (id, sequence, name), not parameter order.
    RestDocumentStatus(int id, QString name, int sequence)
        : id(id), sequence(sequence), name(std::move(name))
    { }

    int getId() const { return id; }
    void setId(int value) { id = value; }
    int getSequence() const { return sequence; }
    void setSequence(int value) { sequence = value; }
    QString getName() const { return name; }
    void setName(const QString &value) { name = value; }

    int id = 0;
    int sequence = 0;
    QString name;
};
