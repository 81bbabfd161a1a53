#pragma once

#include "transfer/XlsxMarkupFilter.h"
#include "transfer/XlsxParse.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <quazip.h>
#include <quazipfile.h>

// Streams one part of the package through QXmlStreamReader, inflating it in
// chunks so memory stays flat whatever the part's size. Part names are found
// ignoring letter case, as producers spell them differently from their
// relationships. A DTD, a broken zip entry, bad XML, nesting deeper than a
// spreadsheet needs or too many bytes all end the part with failed set.
class XlsxPartReader
{
public:
    // A worksheet needs about eight levels (worksheet, sheetData, row, c,
    // is, r, t and an alternate-content wrapper or two).
    static constexpr int maxDepth = 32;
    // A cell holds at most 32,767 characters; rich text runs add up to it.
    static constexpr int maxTextLength = 1024 * 1024;

    XlsxPartReader(QuaZip &zip, const QString &name);
    ~XlsxPartReader();

    bool ok() const { return !failed; }

    // The next token, or Invalid once anything went wrong.
    QXmlStreamReader::TokenType next();

    bool atEnd() const { return xml.tokenType() == QXmlStreamReader::EndDocument; }

    // Runs to the end of the current element and sets text to the text of
    // its <t> children and of their runs (rich text), skipping phonetic runs;
    // with onlyTextElements false, to all the element's text. text keeps its
    // buffer, so numbers cost no allocation.
    bool collectText(bool onlyTextElements, QString *text);

    // For the fast scanner: appends the next filtered piece of the part to
    // out. False at the part's end or once anything went wrong (failed set).
    bool feedInto(QByteArray *out);

    QXmlStreamReader xml;

private:
    bool feed();

    QuaZipFile file;
    XlsxMarkupFilter filter;
    QByteArray chunk;
    qint64 bytes = 0;
    int depth = 0;
    bool failed = false;
};
