/*
 * Opens one zip entry, inflates it 64 KiB at a time through the markup filter, and feeds the
 * result to QXmlStreamReader only when the reader reports it needs more. Depth, byte and DTD
 * limits are enforced as tokens come out, and any breach sets failed for good. feedInto() is
 * shared with the scanner, which takes the filtered bytes directly instead of tokens.
 */
#include "transfer/XlsxPartReader.h"

#include "transfer/XlsxReader.h"

using XlsxParse::named;

namespace {

constexpr qint64 chunkSize = 64 * 1024;

} // namespace

XlsxPartReader::XlsxPartReader(QuaZip &zip, const QString &name)
    : file(&zip), chunk(int(chunkSize), Qt::Uninitialized)
{
    // Prefixed element names are matched by their local part.
    xml.setNamespaceProcessing(false);
    if (!zip.setCurrentFile(name, QuaZip::csInsensitive)) {
        failed = true;
        return;
    }
    QuaZipFileInfo64 info;
    // The declared uncompressed size is refused up front; feedInto also counts the bytes actually
    // read against the same limit.
    if (!zip.getCurrentFileInfo(&info) ||
        qint64(info.uncompressedSize) > XlsxReader::maxPartBytes || !file.open(QIODevice::ReadOnly))
        failed = true;
}

XlsxPartReader::~XlsxPartReader()
{
    if (file.isOpen())
        file.close();
}

QXmlStreamReader::TokenType XlsxPartReader::next()
{
    while (!failed) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Depth rises on each start tag and falls on each end tag.
            if (++depth > maxDepth)
                break;
            return token;
        }
        if (token == QXmlStreamReader::EndElement)
            --depth;
        if (token == QXmlStreamReader::DTD)
            break;
        if (token != QXmlStreamReader::Invalid)
            return token;
        // A premature end means only that the reader has run out of input. Any other error, or
        // input that can't be fed, fails the part.
        if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || !feed())
            break;
    }
    failed = true;
    return QXmlStreamReader::Invalid;
}

bool XlsxPartReader::collectText(bool onlyTextElements, QString *text)
{
    text->resize(0);
    // Level 1 is the current element, so the loop stops at its own end tag.
    int level = 1;
    int phonetic = 0;
    int inT = onlyTextElements ? 0 : 1;
    while (level > 0) {
        switch (next()) {
        case QXmlStreamReader::StartElement:
            ++level;
            if (named(xml.name(), "rPh"))
                ++phonetic;
            else if (named(xml.name(), "t"))
                ++inT;
            break;
        case QXmlStreamReader::EndElement:
            --level;
            if (named(xml.name(), "rPh"))
                --phonetic;
            else if (named(xml.name(), "t") && level > 0)
                --inT;
            break;
        case QXmlStreamReader::Characters:
            if (inT > 0 && phonetic == 0) {
                // Checked before appending, so text never grows past maxTextLength.
                if (text->size() + xml.text().size() > maxTextLength)
                    return false;
                text->append(xml.text());
            }
            break;
        case QXmlStreamReader::Invalid:
            return false;
        default:
            break;
        }
    }
    return true;
}

bool XlsxPartReader::feedInto(QByteArray *out)
{
    if (failed)
        return false;
    // The part's end returns false without setting failed.
    if (file.atEnd())
        return false;
    const qint64 got = file.read(chunk.data(), chunk.size());
    if (got <= 0)
        return false;
    bytes += got;
    if (bytes > XlsxReader::maxPartBytes || !filter.push(chunk.constData(), int(got), out)) {
        failed = true;
        return false;
    }
    return true;
}

bool XlsxPartReader::feed()
{
    // A chunk may filter down to nothing (all comment): read on.
    QByteArray filtered;
    // Chunks are read until one yields filtered bytes, or until input ends or fails.
    while (filtered.isEmpty())
        if (!feedInto(&filtered))
            return false;
    xml.addData(filtered);
    return true;
}
