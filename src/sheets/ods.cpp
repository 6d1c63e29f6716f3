// Reading a workbook file: package, content.xml, sheets.
#include "sheets/ods.hpp"

#include "sheets/file_access.hpp"
#include "sheets/ods_content.hpp"
#include "sheets/zip_package.hpp"

namespace qm::sheets {

// Opens the package, notes which file that was, parses content.xml and turns its tables into
// sheets; read_workbook_file is the same read with the identity thrown away. For a missing file
// identity stays untouched, whether the answer is an error or an empty workbook.
Result<Workbook> read_workbook_identified(const std::filesystem::path& path, MissingFile missing,
                                          std::optional<FileIdentity>& identity)
{
    auto opened = ZipReader::open(path);
    if (auto* failure = std::get_if<OpenFailure>(&opened)) {
        if (failure->fault == OpenFault::kMissing && missing == MissingFile::kEmptyWorkbook) {
            return Workbook{};
        }
        // No reader exists here to give the identity, so it is asked for by path.
        if (failure->fault == OpenFault::kNotAPackage) {
            identity = file_identity(path);
            return make_error(std::string(kNotReadable) + ": " + failure->message);
        }
        return make_error(failure->message);
    }
    const ZipReader& package = std::get<ZipReader>(opened);
    identity = package.identity();
    // Counted before the content is loaded, so a broken content.xml counts too.
    count_workbook_parse();
    auto content = load_content_xml(package);
    if (!content) {
        return make_error(content.error());
    }
    return read_sheets((*content)->doc);
}

Result<Workbook> read_workbook_file(const std::filesystem::path& path, MissingFile missing)
{
    std::optional<FileIdentity> identity;
    return read_workbook_identified(path, missing, identity);
}

} // namespace qm::sheets
