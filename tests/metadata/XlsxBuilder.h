/*
 * Builds small xlsx packages in memory. workbook lays out a one-sheet workbook as a list of path
 * and content pairs, withSharedStrings and styles add optional parts, and zip packs whatever list
 * it is given. Until zip runs the list is plain data, so a test can edit, rename or drop a part
 * first. The workbook's relationships name the sheet rId1, styles rId2 and shared strings rId9, so
 * the added relationships never clash.
 */
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

// Small workbooks made in the tests: the parts a reader needs, any of which
// a test may replace, rename or leave out.
struct XlsxBuilder
{
    using Part = QPair<QString, QByteArray>;

    // The parts of a one-sheet workbook around the given <sheetData> content.
    static QList<Part> workbook(const QByteArray &sheetData, const QByteArray &styles = {},
                                const QByteArray &workbookPr = {})
    {
        QList<Part> parts;
        parts << Part(
                "[Content_Types].xml",
                R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)");
        parts << Part(
                "_rels/.rels",
                R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)");
        parts << Part(
                "xl/workbook.xml",
                R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
                        workbookPr +
                        R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)");
        // The sheet entry in workbook.xml points at rId1, so this Id and that one have to agree.
        QByteArray relationships =
                R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)";
        // Styles get a relationship and a part only together, under the same test, so neither
        // exists without the other.
        if (!styles.isEmpty())
            relationships +=
                    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)";
        relationships += "</Relationships>";
        parts << Part("xl/_rels/workbook.xml.rels", relationships);
        if (!styles.isEmpty())
            parts << Part(
                    "xl/styles.xml",
                    R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
                            styles + "</styleSheet>");
        parts << Part("xl/worksheets/sheet1.xml", sheetPart(sheetData));
        return parts;
    }

    // The parts with a shared strings part of the <si> items given.
    static QList<Part> withSharedStrings(QList<Part> parts, const QList<QByteArray> &items)
    {
        // Each item goes inside <t> exactly as given, so a test passes text already escaped, or
        // markup on purpose.
        QByteArray strings =
                R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
        for (const QByteArray &item : items)
            strings += "<si><t>" + item + "</t></si>";
        strings += "</sst>";
        // The relationship is spliced in before the closing tag; if a test renamed or dropped that
        // part, only the strings part is added.
        for (Part &part : parts)
            if (part.first == "xl/_rels/workbook.xml.rels")
                part.second.replace(
                        "</Relationships>",
                        R"(<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)");
        parts << Part("xl/sharedStrings.xml", strings);
        return parts;
    }

    static QByteArray sheetPart(const QByteArray &sheetData)
    {
        return R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
                sheetData + "</sheetData></worksheet>";
    }

    // Styles whose cell format i has the number format ids.at(i); custom
    // codes get ids from 164 on, in the order given.
    static QByteArray styles(const QList<int> &ids, const QList<QByteArray> &customCodes = {})
    {
        // Example: styles({14, 164}, {"0.00"}) gives a numFmt 164 with code 0.00, and cell formats
        // 0 and 1 with ids 14 and 164; the numFmts block is left out when there are no custom
        // codes.
        QByteArray out;
        if (!customCodes.isEmpty()) {
            out += "<numFmts count=\"" + QByteArray::number(customCodes.size()) + "\">";
            for (int i = 0; i < customCodes.size(); ++i)
                out += "<numFmt numFmtId=\"" + QByteArray::number(164 + i) + "\" formatCode=\"" +
                        customCodes.at(i) + "\"/>";
            out += "</numFmts>";
        }
        out += "<cellXfs count=\"" + QByteArray::number(ids.size()) + "\">";
        for (int id : ids)
            out += "<xf numFmtId=\"" + QByteArray::number(id) + "\"/>";
        return out + "</cellXfs>";
    }

    // The zip itself, each part deflated.
    static QByteArray zip(const QList<Part> &parts)
    {
        // The archive lives in its own scope, so it is closed and destroyed before the buffer's
        // bytes are read.
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        {
            QuaZip archive(&buffer);
            // Any failure, opening the archive or any one part, gives empty bytes rather than a
            // partial zip.
            if (!archive.open(QuaZip::mdCreate))
                return {};
            for (const Part &part : parts) {
                QuaZipFile file(&archive);
                if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(part.first)))
                    return {};
                file.write(part.second);
                file.close();
            }
            archive.close();
        }
        return buffer.data();
    }
};
