// Reading a workbook file: package, content.xml, sheets.
#include "sheets/ods.hpp"

#include "sheets/ods_content.hpp"
#include "sheets/zip_package.hpp"

namespace qm::sheets {

Result<Workbook> read_workbook_file(const std::filesystem::path& path, MissingFile missing)
{
    auto opened = ZipReader::open(path);
    if (auto* failure = std::get_if<OpenFailure>(&opened)) {
        if (failure->fault == OpenFault::kMissing && missing == MissingFile::kEmptyWorkbook) {
            return Workbook{};
        }
        if (failure->fault == OpenFault::kNotAPackage) {
            return make_error(std::string(kNotReadable) + ": " + failure->message);
        }
        return make_error(failure->message);
    }
    auto content = load_content_xml(std::get<ZipReader>(opened));
    if (!content) {
        return make_error(content.error());
    }
    return read_sheets((*content)->doc);
}

} // namespace qm::sheets
