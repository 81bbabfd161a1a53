/*
 * Keeps a state file as raw INI blocks: one byte block per named section in a hash, their
 * first-seen order in a list, and the unnamed lines apart. read replaces everything; write and
 * removeKey edit one block and mark its group written; text reassembles the compacted blocks;
 * changes and restore carry the written groups over a fresh read.
 */
#include "synch/SynchStateEntries.h"

#include "synch/SynchIni.h"
#include "synch/SynchStateKeys.h"

void SynchStateEntries::read(const QByteArray &text)
{
    m_sections.clear();
    m_order.clear();
    m_general.clear();
    SynchIni::forEachSection(text, [this](const QString &name, const QByteArray &lines) {
        // A null name carries lines outside any named section; they are kept apart and written
        // back under [General].
        if (name.isNull()) {
            m_general += lines;
            return;
        }
        // A section that comes twice adds its keys to the first.
        auto it = m_sections.find(name);
        if (it == m_sections.end()) {
            m_sections.insert(name, lines);
            m_order.append(name);
        } else {
            // The newline keeps the two blocks on separate lines even when the first has no line
            // end.
            it.value() += '\n' + lines;
        }
    });
}

QByteArray SynchStateEntries::text() const
{
    // Each section once, one blank line between two: a file that an
    // earlier build grew with blank lines comes back compact.
    QByteArray text;
    const QByteArray general = SynchIni::compacted(m_general);
    if (!general.isEmpty())
        text += "[General]\n" + general;
    for (const QString &group : qAsConst(m_order)) {
        // A group without lines is left out, as the settings class does.
        const QByteArray lines = SynchIni::compacted(m_sections.value(group));
        if (lines.isEmpty())
            continue;
        // A blank line only between two sections, none before the first.
        if (!text.isEmpty())
            text += '\n';
        text += SynchIni::sectionHeader(group) + lines;
    }
    return text;
}

void SynchStateEntries::setSection(const QString &group, const QByteArray &lines)
{
    auto it = m_sections.find(group);
    if (it == m_sections.end()) {
        m_sections.insert(group, lines);
        m_order.append(group);
    } else {
        it.value() = lines;
    }
}

void SynchStateEntries::write(const QString &group, const Values &values)
{
    QStringList keys;
    QByteArray lines;
    for (const auto &value : values) {
        keys.append(value.first);
        lines += SynchIni::line(value.first, value.second);
    }
    const QByteArray old = m_sections.value(group);
    // Old lines for the written keys go and the new ones are appended, so rewriting key b of a, b,
    // c gives a, c, b.
    const QByteArray updated = SynchIni::withoutKeys(old, keys) + lines;
    // The entry as it stands already: nothing to save, the file stays.
    if (updated == SynchIni::compacted(old))
        return;
    setSection(group, updated);
    // Marked so changes() hands the group on and changed() reports it.
    m_written.insert(group);
}

void SynchStateEntries::removeKey(const QString &group, const QString &key)
{
    const auto it = m_sections.find(group);
    // A missing group or key leaves the group unmarked.
    if (it == m_sections.end() || SynchIni::value(it.value(), key).isNull())
        return;
    it.value() = SynchIni::withoutKeys(it.value(), {key});
    m_written.insert(group);
}

QHash<QString, QByteArray> SynchStateEntries::changes() const
{
    QHash<QString, QByteArray> own;
    for (const QString &group : qAsConst(m_written))
        own.insert(group, m_sections.value(group));
    return own;
}

void SynchStateEntries::restore(const QHash<QString, QByteArray> &changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        // A group new to this read goes at the end of the order; marking it keeps it for the next
        // save.
        setSection(it.key(), it.value());
        m_written.insert(it.key());
    }
}

bool SynchStateEntries::hasEntry(const QString &group) const
{
    const auto it = m_sections.constFind(group);
    return it != m_sections.cend() && SynchIni::hasKeys(it.value());
}

QString SynchStateEntries::stored(const QString &group, const QString &key) const
{
    return SynchIni::value(m_sections.value(group), key);
}

QStringList SynchStateEntries::values(const QString &group,
                                      std::initializer_list<QString> keys) const
{
    return SynchIni::values(m_sections.value(group), keys);
}

int SynchStateEntries::downloadEntryNamed(const QString &localName) const
{
    for (auto it = m_sections.cbegin(); it != m_sections.cend(); ++it) {
        bool isId = false;
        // Only section names that parse as positive integers are download entries; with two under
        // the same name, the one returned depends on hash order.
        const int id = it.key().toInt(&isId);
        if (isId && id > 0 && SynchIni::value(it.value(), SynchStateKeys::keyName) == localName)
            return id;
    }
    return 0;
}
