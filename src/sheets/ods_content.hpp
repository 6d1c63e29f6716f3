// The content.xml of a workbook package: its sheets read into cells, sheets written into it, and the
// other entries of a package made from nothing.
#pragma once

#include "sheets/workbook.hpp"
#include "sheets/zip_package.hpp"
#include "util/result.hpp"

#include <pugixml.hpp>

#include <memory>
#include <string>

namespace qm::sheets {

// The text every unreadable workbook's error starts with.
inline constexpr std::string_view kNotReadable = "not a readable spreadsheet";

// A parsed content.xml; the document points into `bytes`.
struct ContentXml
{
    std::string bytes;
    pugi::xml_document doc;
};

// The content.xml of an opened package, parsed (no DTD entity expanded, nothing fetched).
Result<std::unique_ptr<ContentXml>> load_content_xml(const ZipReader& package);
// A content.xml with an empty spreadsheet body.
std::unique_ptr<ContentXml> new_content_xml();

Result<Workbook> read_sheets(const pugi::xml_document& content);

// Drops the first sheet named like `sheet` and puts `sheet` after the last sheet.
void replace_sheet(pugi::xml_document& content, const Sheet& sheet);

std::string serialize_xml(const pugi::xml_document& doc);

// The fixed entries of a package written from nothing, in package order after the content:
// manifest and styles. (The mimetype comes first, stored.)
inline constexpr std::string_view kOdsMimetype = "application/vnd.oasis.opendocument.spreadsheet";
std::string new_manifest_xml();
std::string new_styles_xml();

} // namespace qm::sheets
